#pragma once
// A thin IPv4 datagram socket: bound to a port (optionally allowed to broadcast), receiving
// one datagram at a time on the executor it was opened on, sending to dotted-quad hosts.

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "core/support/bytes.hpp"

namespace sonorvale {

class UDPSocket {
  public:
    using Handler =
        std::function<void(ByteView payload, const std::string& host, std::uint16_t port)>;

    // The largest datagram delivered whole; anything longer is cut to this.
    static constexpr std::size_t receiveBufferSize = 65'536;

    // Binds to 0.0.0.0:`bindPort` (a free port when absent) with address and port reuse set
    // before binding, and broadcast permission when asked. Handlers run on `context`'s thread,
    // normally a SerialQueue's.
    static std::expected<std::unique_ptr<UDPSocket>, std::error_code> open(
        asio::io_context& context, std::optional<std::uint16_t> bindPort, bool broadcast);

    // Closes the socket if its owner has not.
    ~UDPSocket();
    UDPSocket(const UDPSocket&) = delete;
    UDPSocket& operator=(const UDPSocket&) = delete;

    // The descriptor, or -1 once closed.
    int fd() const;
    std::uint16_t localPort() const;

    // Sends `payload` as one datagram; failures (and hosts that are not dotted quads) are
    // dropped silently. Safe from any thread while the socket is open.
    void send(ByteView payload, const std::string& host, std::uint16_t port);

    // Delivers every non-empty datagram to `handler` until the socket closes. Call once.
    void startReceiving(Handler handler);

    // Releases the descriptor exactly once; no handler call starts afterwards. Later calls
    // do nothing.
    void close();

  private:
    struct State;
    explicit UDPSocket(std::shared_ptr<State> state);
    static void receiveNext(const std::shared_ptr<State>& state);

    // Shared with the pending receive, which must keep the socket and its buffer alive.
    std::shared_ptr<State> state_;
};

}  // namespace sonorvale
