#pragma once
// The teacher's end of one student's TLS connection: the server-side TLS handshake, packets
// read from the stream, packets written in order, and an orderly TLS close so the student
// sees the end of the stream rather than a broken connection.

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/packet.hpp"
#include "core/protocol/packet_reader.hpp"

namespace sonorvale {

// Lives on the io_context thread of its socket; every member and callback runs there.
// Pending operations hold the link, so it lives until it is closed and they have finished.
class PacketLink : public std::enable_shared_from_this<PacketLink> {
  public:
    struct Handlers {
        std::function<void()> onReady;  // TLS is up
        std::function<void(const Packet& packet)> onPacket;
        // Once, when the link ends for any reason; nothing is called afterwards.
        std::function<void(const std::string& reason)> onClosed;
    };
    // Asked for more bytes whenever everything queued has been written; nothing means idle.
    using Refill = std::function<std::optional<Bytes>()>;

    PacketLink(asio::ip::tcp::socket socket, std::shared_ptr<asio::ssl::context> tls);

    void start(Handlers handlers);
    void send(const Packet& packet);
    void setRefill(Refill refill);
    // Ends the link once what is queued has been written, with a TLS close notification.
    void closeAfterSending(const std::string& reason);
    // Ends it at once.
    void close(const std::string& reason);

    PacketReader& reader() { return reader_; }
    const std::string& remoteHost() const { return remoteHost_; }
    bool isOpen() const { return !closed_; }

  private:
    static constexpr std::size_t receiveBlock = 262'144;

    void readNext();
    void writeNext();
    void shutdownTls();
    void finish(const std::string& reason);

    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    std::shared_ptr<asio::ssl::context> tls_;
    asio::steady_timer closeTimer_;
    std::string remoteHost_;
    Handlers handlers_;
    Refill refill_;
    PacketReader reader_{PacketReader::handshakeMaxPayload};
    std::vector<std::uint8_t> receiveBuffer_;
    std::deque<Bytes> outgoing_;
    bool ready_ = false;
    bool writing_ = false;
    std::optional<std::string> closeWhenDrained_;
    bool closing_ = false;
    bool closed_ = false;
};

}  // namespace sonorvale
