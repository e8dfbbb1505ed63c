#pragma once
// The student's TLS-over-TCP link to one teacher, driven on one queue's io_context: resolve,
// connect, TLS handshake, then one receive at a time and sends written in order.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/net/transport_tls.hpp"
#include "core/support/bytes.hpp"

namespace sonorvale {

// Every member runs on the thread of the io_context it was made with; callbacks run there
// too, and none runs once cancel() was called. Pending operations keep the transport alive
// (TLS operations use the stream until they complete), so cancel() is what releases it.
class ConnectionTransport : public std::enable_shared_from_this<ConnectionTransport> {
  public:
    // The largest block one receive hands over.
    static constexpr std::size_t maxReceiveBytes = 262'144;

    enum class State {
        unreachable,  // the teacher cannot be reached (name, route, refused, timed out)
        failed,       // reached, but the TLS handshake failed
        ready,        // TLS is up
    };
    // `error` is the Chinese text of the system's error for unreachable and failed (its own
    // words go to the journal), empty for ready.
    using StateHandler = std::function<void(State state, const std::string& error)>;
    // Data (possibly empty), whether the peer ended the stream, and a receive error.
    using ReceiveHandler =
        std::function<void(ByteView data, bool endOfStream, std::optional<std::string> error)>;
    using SendHandler = std::function<void(std::optional<std::string> error)>;

    ConnectionTransport(asio::io_context& context, TransportTls::Parameters parameters);

    void start(const std::string& host, std::uint16_t port, StateHandler onState);
    // One read of 1 to maxReceiveBytes bytes. Only after ready, one at a time.
    void receive(ReceiveHandler done);
    // Queues the bytes as one complete message behind earlier sends.
    void send(Bytes bytes, SendHandler done);
    // Closes the link and forgets every handler. Idempotent.
    void cancel();

    // The peer runs on this machine. False before ready.
    bool isLocalPeer() const;

  private:
    void connect(const asio::ip::tcp::resolver::results_type& endpoints);
    void handshake();
    void writeNext();

    struct Outgoing {
        Bytes bytes;
        SendHandler done;
    };

    TransportTls::Parameters parameters_;
    asio::ip::tcp::resolver resolver_;
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    StateHandler onState_;
    std::vector<std::uint8_t> receiveBuffer_;
    std::deque<Outgoing> outgoing_;
    bool writing_ = false;
    bool ready_ = false;
    bool cancelled_ = false;
};

}  // namespace sonorvale
