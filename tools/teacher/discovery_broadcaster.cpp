/*
 * Announces the teacher over UDP in repeated rounds and reports each well-formed reply as verified
 * or invalid. start() arms the receiver and sends the first round; from then on sendRequest() and
 * scheduleNext() call each other through the timer until stop(). The two directions meet in
 * nonces_: sending adds to it, and handleReply() checks signatures against it.
 */
#include "tools/teacher/discovery_broadcaster.hpp"

#include <algorithm>

#include "core/net/network_interfaces.hpp"
#include "core/protocol/discovery_messages.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/protocol/security.hpp"

namespace sonorvale {

Expected<std::shared_ptr<DiscoveryBroadcaster>> DiscoveryBroadcaster::start(
    asio::io_context& context, DiscoveryTarget target, std::string sharedKey, std::uint16_t tcpPort,
    LineSink onLine) {
    auto socket = UDPSocket::open(context, std::nullopt, true);
    if (!socket) return userError("discovery socket: " + socket.error().message());
    // The constructor is private, which rules out make_shared. The first round is sent from here
    // and not from the constructor because weak_from_this() works only once a shared_ptr owns the
    // object.
    std::shared_ptr<DiscoveryBroadcaster> broadcaster(
        new DiscoveryBroadcaster(context, std::move(*socket), std::move(target),
                                 std::move(sharedKey), tcpPort, std::move(onLine)));
    // The broadcaster owns the socket, so a strong pointer in the socket's callback could keep
    // both alive for good. The caller has to hold the returned pointer for the rounds to go on.
    std::weak_ptr<DiscoveryBroadcaster> weak = broadcaster;
    broadcaster->socket_->startReceiving(
        [weak](ByteView payload, const std::string& host, std::uint16_t port) {
            if (auto self = weak.lock()) self->handleReply(payload, host, port);
        });
    broadcaster->sendRequest();
    return broadcaster;
}

DiscoveryBroadcaster::DiscoveryBroadcaster(asio::io_context& context,
                                           std::unique_ptr<UDPSocket> socket,
                                           DiscoveryTarget target, std::string sharedKey,
                                           std::uint16_t tcpPort, LineSink onLine)
    : socket_(std::move(socket)),
      timer_(context),
      target_(std::move(target)),
      sharedKey_(std::move(sharedKey)),
      tcpPort_(tcpPort),
      onLine_(std::move(onLine)) {}

void DiscoveryBroadcaster::stop() {
    // A pending wait ends with an error, on which its handler returns without starting another
    // round.
    timer_.cancel();
    socket_->close();
}

std::vector<std::string> DiscoveryBroadcaster::destinations(
    const DiscoveryTarget& target, const std::vector<std::string>& broadcasts) {
    if (target.host) return {*target.host};
    constexpr std::string_view limited = "255.255.255.255";
    std::vector<std::string> directed;
    std::ranges::copy_if(broadcasts, std::back_inserter(directed),
                         [&](const std::string& address) { return address != limited; });
    if (directed.empty()) directed.emplace_back(limited);
    return directed;
}

void DiscoveryBroadcaster::sendRequest() {
    std::string nonce = Security::createNonce();
    DiscoveryRequest request{.Magic = std::string(ProtocolInfo::discoveryMagic),
                             .Nonce = nonce,
                             .TcpPort = tcpPort_,
                             .Auth = Security::sign(sharedKey_, Security::discoveryRequest(nonce))};
    // Remembered before anything is sent. All destinations of a round share this nonce; the ninth
    // round pushes out the first.
    nonces_.push_back(nonce);
    if (nonces_.size() > rememberedNonces) nonces_.pop_front();
    // The interfaces are read for every round: a classroom network may come up after the
    // teacher has started.
    std::string datagram = request.toJson().dump();
    std::vector<std::string> broadcasts;
    if (!target_.host) broadcasts = NetworkInterfaces::broadcastAddresses();
    for (const auto& host : destinations(target_, broadcasts)) {
        socket_->send(asBytes(datagram), host, target_.port);
    }
    scheduleNext();
}

void DiscoveryBroadcaster::scheduleNext() {
    timer_.expires_after(target_.interval);
    timer_.async_wait([weak = weak_from_this()](std::error_code error) {
        if (error) return;
        if (auto self = weak.lock()) self->sendRequest();
    });
}

void DiscoveryBroadcaster::handleReply(ByteView payload, const std::string& host,
                                       std::uint16_t port) {
    auto json = JsonFields::parseObject(asText(payload));
    if (!json) return;
    // Our own request, looped back from a broadcast address, has no MachineName and ends here.
    auto response = DiscoveryResponse::fromJson(*json);
    if (!response) return;
    bool verified = false;
    if (response->Magic == ProtocolInfo::discoveryMagic) {
        // Each remembered nonce is tried, so a late reply still verifies until eight further
        // rounds have begun. With a wrong magic none is tried and the reply is reported as
        // invalid.
        for (const auto& nonce : nonces_) {
            if (Security::verify(sharedKey_,
                                 Security::discoveryResponse(nonce, response->MachineName),
                                 response->Auth)) {
                verified = true;
            }
        }
    }
    onLine_("discovery-reply: " + host + ":" + std::to_string(port) + " " + response->MachineName +
            (verified ? " verified" : " invalid"));
}

}  // namespace sonorvale
