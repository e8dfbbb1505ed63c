#include "student/connection/discovery_listener.hpp"

#include <sys/socket.h>

#include "core/protocol/protocol_info.hpp"
#include "core/protocol/security.hpp"
#include "core/support/json_fields.hpp"
#include "core/support/log.hpp"
#include "core/support/machine_info.hpp"
#include "core/support/system_error_texts.hpp"

namespace sonorvale {

namespace {

// A flood of requests fills the default receive buffer (about 200 KB: a few milliseconds of
// 50,000 small datagrams a second) whenever the discovery thread waits for a core, and the
// teacher's request is then dropped with the flood's. A larger buffer rides out such waits;
// the system may grant less (net.core.rmem_max).
constexpr int receiveBufferBytes = 1 << 20;

// The reply as JSON text, or nothing when the machine name is not valid UTF-8.
std::optional<std::string> encode(const DiscoveryResponse& response) {
    try {
        return response.toJson().dump();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

DiscoveryListener::DiscoveryListener(const AppConfig& config, DiscoveryRateLimiter::Clock clock)
    : discoveryPort_(config.DiscoveryPort),
      sharedKey_(config.SharedKey),
      clock_(std::move(clock)) {}

DiscoveryListener::~DiscoveryListener() {
    stop();
}

Expected<void> DiscoveryListener::start() {
    if (responder_) return {};
    if (discoveryPort_ < 0 || discoveryPort_ > 65'535) {
        return userError("端口号无效");
    }
    auto socket =
        UDPSocket::open(queue_.context(), static_cast<std::uint16_t>(discoveryPort_), true);
    if (!socket) {
        Log::info(Log::Area::discovery, "binding UDP port " + std::to_string(discoveryPort_) +
                                            " failed: " + socket.error().message());
        return userError(SystemErrorTexts::forErrorCode(socket.error()));
    }
    ::setsockopt((*socket)->fd(), SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes,
                 sizeof receiveBufferBytes);

    auto responder = std::make_shared<Responder>(
        Responder{sharedKey_, onTeacherFound, std::shared_ptr<UDPSocket>(std::move(*socket)),
                  DiscoveryRateLimiter(clock_), DiscoveryReplayFilter(clock_)});
    responder->socket->startReceiving(
        [target = std::weak_ptr<Responder>(responder)](ByteView datagram, const std::string& host,
                                                       std::uint16_t port) {
            handle(target, datagram, host, port);
        });
    responder_ = std::move(responder);
    return {};
}

void DiscoveryListener::stop() {
    if (!responder_) return;
    queue_.sync([this] {
        responder_->socket->close();
        responder_.reset();
    });
}

std::optional<DiscoveryListener::Answer> DiscoveryListener::answer(
    ByteView datagram, std::string_view sharedKey,
    const std::function<std::string()>& machineName) {
    auto request = decode(datagram);
    if (!request) return std::nullopt;
    return answer(*request, sharedKey, machineName);
}

std::optional<DiscoveryRequest> DiscoveryListener::decode(ByteView datagram) {
    auto json = JsonFields::parseObject(asText(datagram));
    if (!json) return std::nullopt;
    auto request = DiscoveryRequest::fromJson(*json);
    if (!request) return std::nullopt;
    if (request->Magic != ProtocolInfo::discoveryMagic || request->Nonce.empty() ||
        request->TcpPort <= 0 || request->TcpPort >= 65'536) {
        return std::nullopt;
    }
    return std::move(*request);
}

std::optional<DiscoveryListener::Answer> DiscoveryListener::answer(
    const DiscoveryRequest& request, std::string_view sharedKey,
    const std::function<std::string()>& machineName) {
    if (!Security::verify(sharedKey, Security::discoveryRequest(request.Nonce), request.Auth)) {
        return std::nullopt;
    }

    std::string machine = machineName();
    DiscoveryResponse response{
        .Magic = std::string(ProtocolInfo::discoveryMagic),
        .MachineName = machine,
        .Auth = Security::sign(sharedKey, Security::discoveryResponse(request.Nonce, machine)),
    };
    return Answer{encode(response), static_cast<std::uint16_t>(request.TcpPort)};
}

void DiscoveryListener::handle(const std::weak_ptr<Responder>& target, ByteView datagram,
                               const std::string& host, std::uint16_t port) {
    auto responder = target.lock();
    if (!responder) return;
    // Replays and floods from one address end here, before any decoding or proof work.
    if (!responder->limiter.mayAnswer(host)) return;
    // Copies of an answered request end here, from whatever address: verbatim ones before
    // decoding, rewritten ones before the proof work.
    if (responder->replays.isCopy(datagram)) return;
    auto request = decode(datagram);
    if (!request || responder->replays.isReplay(request->Nonce)) return;
    auto outcome = answer(*request, responder->sharedKey, MachineInfo::name);
    if (!outcome) return;
    responder->limiter.answered(host);
    responder->replays.answered(datagram, request->Nonce);
    if (outcome->reply) responder->socket->send(asBytes(*outcome->reply), host, port);
    if (responder->onTeacherFound) responder->onTeacherFound(host, outcome->tcpPort);
}

}  // namespace sonorvale
