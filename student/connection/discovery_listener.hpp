#pragma once
// Answers the teacher's discovery broadcasts: a request that proves the room's shared key gets
// a signed reply to its sender and tells the application where the teacher listens, at most
// about once a second per sender address and once per nonce.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/app_config.hpp"
#include "core/net/udp_socket.hpp"
#include "core/protocol/discovery_messages.hpp"
#include "core/support/bytes.hpp"
#include "core/support/serial_queue.hpp"
#include "core/support/user_error.hpp"
#include "student/connection/discovery_rate_limiter.hpp"
#include "student/connection/discovery_replay_filter.hpp"

namespace sonorvale {

class DiscoveryListener {
  public:
    // The teacher's address (the request's source) and the TCP port it named.
    using TeacherFound = std::function<void(const std::string& host, std::uint16_t tcpPort)>;

    // What a valid request leads to: the reply datagram (absent when it could not be encoded)
    // and the teacher's TCP port.
    struct Answer {
        std::optional<std::string> reply;
        std::uint16_t tcpPort = 0;
    };

    // Uses the configuration's DiscoveryPort and SharedKey; opens nothing yet. `clock` paces
    // the answers per sender and ages the remembered nonces (tests pass their own).
    explicit DiscoveryListener(const AppConfig& config,
                               DiscoveryRateLimiter::Clock clock = std::chrono::steady_clock::now);
    // Stops listening; no callback runs once the destructor has returned.
    ~DiscoveryListener();
    DiscoveryListener(const DiscoveryListener&) = delete;
    DiscoveryListener& operator=(const DiscoveryListener&) = delete;

    // Runs on the discovery queue ("sonorvale.student.discovery"), once per answered request.
    // Set it before start().
    TeacherFound onTeacherFound;

    // Binds the discovery port (shared with other listeners, broadcasts allowed) and starts
    // answering. The error is the system's description of the bind failure; the listener
    // then stays closed and start() may be tried again. Does nothing when already started.
    Expected<void> start();

    // Closes the socket; waits for a datagram being handled. Not from onTeacherFound.
    void stop();

    // The whole decision about one datagram, without sockets and without memory of earlier
    // ones: nothing for anything that is not a well-formed request with the exact magic, a
    // nonce, a port in 1–65535 and a proof of `sharedKey`. `machineName` is asked only for
    // valid requests.
    static std::optional<Answer> answer(ByteView datagram, std::string_view sharedKey,
                                        const std::function<std::string()>& machineName);

    // The first half of that decision, which needs no key: the request when the datagram is
    // well formed, with the exact magic, a nonce and a port in 1–65535.
    static std::optional<DiscoveryRequest> decode(ByteView datagram);

    // The second half: the answer when `request` proves `sharedKey`.
    static std::optional<Answer> answer(const DiscoveryRequest& request, std::string_view sharedKey,
                                        const std::function<std::string()>& machineName);

  private:
    // What the socket's handler needs; it holds this weakly, and it belongs to the queue.
    struct Responder {
        std::string sharedKey;
        TeacherFound onTeacherFound;
        std::shared_ptr<UDPSocket> socket;
        DiscoveryRateLimiter limiter;
        DiscoveryReplayFilter replays;
    };

    static void handle(const std::weak_ptr<Responder>& target, ByteView datagram,
                       const std::string& host, std::uint16_t port);

    std::int64_t discoveryPort_;
    std::string sharedKey_;
    DiscoveryRateLimiter::Clock clock_;
    std::shared_ptr<Responder> responder_;  // present while started
    SerialQueue queue_{"sonorvale.student.discovery"};
};

}  // namespace sonorvale
