#pragma once
// The teacher's half of discovery: a DiscoveryRequest with a fresh nonce and this teacher's
// TCP port, sent every few seconds to one address or to the broadcast address of every
// interface, and the students' replies checked against the shared key and the nonces of the
// recent requests.

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/net/udp_socket.hpp"
#include "core/support/user_error.hpp"
#include "tools/teacher/teacher_settings.hpp"

namespace sonorvale {

// Lives on one io_context thread; every member and callback runs there.
class DiscoveryBroadcaster : public std::enable_shared_from_this<DiscoveryBroadcaster> {
  public:
    // One line per reply: "discovery-reply: HOST:PORT MACHINE verified|invalid".
    using LineSink = std::function<void(const std::string& line)>;

    static Expected<std::shared_ptr<DiscoveryBroadcaster>> start(asio::io_context& context,
                                                                 DiscoveryTarget target,
                                                                 std::string sharedKey,
                                                                 std::uint16_t tcpPort,
                                                                 LineSink onLine);
    void stop();

    // Where one round of requests goes: the target's address, or else the directed broadcast
    // address of every interface that is up (255.255.255.255 only when there is none, since
    // the limited broadcast leaves by one interface at most).
    static std::vector<std::string> destinations(const DiscoveryTarget& target,
                                                 const std::vector<std::string>& broadcasts);

  private:
    DiscoveryBroadcaster(asio::io_context& context, std::unique_ptr<UDPSocket> socket,
                         DiscoveryTarget target, std::string sharedKey, std::uint16_t tcpPort,
                         LineSink onLine);
    void sendRequest();
    void scheduleNext();
    void handleReply(ByteView payload, const std::string& host, std::uint16_t port);

    // Replies to requests older than these are no longer accepted.
    static constexpr std::size_t rememberedNonces = 8;

    std::unique_ptr<UDPSocket> socket_;
    asio::steady_timer timer_;
    DiscoveryTarget target_;
    std::string sharedKey_;
    std::uint16_t tcpPort_;
    LineSink onLine_;
    std::deque<std::string> nonces_;
};

}  // namespace sonorvale
