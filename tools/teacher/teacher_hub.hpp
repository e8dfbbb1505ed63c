#pragma once
// The running teacher on its own queue: the listening socket, one session per student, the
// outgoing stream paced at its frame rate, discovery, and the prepared actions applied to
// every student (or to one that has just connected).

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/protocol/session_messages.hpp"
#include "core/support/user_error.hpp"
#include "tools/teacher/access_units.hpp"
#include "tools/teacher/discovery_broadcaster.hpp"
#include "tools/teacher/file_push_plan.hpp"
#include "tools/teacher/teacher_actions.hpp"
#include "tools/teacher/teacher_context.hpp"
#include "tools/teacher/teacher_session.hpp"
#include "tools/teacher/video_stream.hpp"

namespace sonorvale {

// A stream whose access units have been read (or made) already.
struct PreparedStream {
    std::vector<AccessUnits::AccessUnit> units{};
    StreamAction action{};
    std::int64_t width = 0;  // 0 when not known
    std::int64_t height = 0;
};

// An action with its files read and its random choices made, ready to apply on the queue.
using PreparedAction = std::variant<StartAction, StopAction, CommandAction, ReplayAction,
                                    PairAction, std::shared_ptr<const FilePushPlan>,
                                    std::shared_ptr<const PreparedStream>, ListAction, DropAction>;

// Every member runs on the io_context's thread.
class TeacherHub : public std::enable_shared_from_this<TeacherHub> {
  public:
    // Called with the id of every student whose handshake succeeded.
    using OnWelcomed = std::function<void(int sessionId)>;

    TeacherHub(asio::io_context& io, std::shared_ptr<const TeacherContext> context);

    // Binds and starts accepting; starts discovery when configured.
    Expected<std::uint16_t> listen();
    void setOnWelcomed(OnWelcomed onWelcomed) { onWelcomed_ = std::move(onWelcomed); }
    // To every welcomed student, or only to `sessionId`.
    void apply(const PreparedAction& action, std::optional<int> sessionId = std::nullopt);
    std::vector<SessionSnapshot> snapshots() const;
    // An orderly TLS close to every student; `done` once all links are closed (or the grace
    // time of the links is over).
    void shutdown(std::function<void()> done);

  private:
    void acceptNext();
    void addSession(asio::ip::tcp::socket socket);
    void sessionWelcomed(TeacherSession& session);
    void sessionClosed(TeacherSession& session);
    std::vector<std::shared_ptr<TeacherSession>> targets(std::optional<int> sessionId) const;

    void sendToAll(const Packet& packet, std::optional<int> sessionId);
    Packet startPacket(const StartAction& action) const;
    void startStream(const std::shared_ptr<const PreparedStream>& prepared);
    void scheduleFrame();
    void endStream();

    asio::io_context& io_;
    std::shared_ptr<const TeacherContext> context_{};
    asio::ip::tcp::acceptor acceptor_;
    std::vector<std::shared_ptr<TeacherSession>> sessions_{};
    int nextSessionId_ = 1;
    OnWelcomed onWelcomed_{};
    std::shared_ptr<DiscoveryBroadcaster> discovery_{};
    std::function<void()> shutdownDone_;

    // The running stream, if any, and the start packet late joiners are sent.
    std::optional<VideoStream> stream_{};
    std::optional<Packet> streamStart_{};
    std::chrono::steady_clock::time_point streamBegan_{};
    asio::steady_timer frameTimer_;
};

}  // namespace sonorvale
