/*
 * Accepts students, keeps their sessions and turns prepared actions into packets for them. Each
 * accepted socket becomes a link and a session, which reports back when it is welcomed and when it
 * closes. A single stream is shared by all students: a timer sends its frames, and its start
 * packet is kept for those who join late. Asynchronous callbacks hold the hub weakly, so its owner
 * must keep it alive, through a shared_ptr, until shutdown has reported completion.
 */
#include "tools/teacher/teacher_hub.hpp"

#include <algorithm>

#include "core/support/crypto.hpp"
#include "core/support/overloaded.hpp"

namespace sonorvale {

TeacherHub::TeacherHub(asio::io_context& io, std::shared_ptr<const TeacherContext> context)
    : io_(io), context_(std::move(context)), acceptor_(io), frameTimer_(io) {}

Expected<std::uint16_t> TeacherHub::listen() {
    const auto& settings = context_->settings;
    std::error_code error;
    auto address = asio::ip::make_address(settings.bindAddress, error);
    if (error) return userError("--bind: not an address: " + settings.bindAddress);
    asio::ip::tcp::endpoint endpoint(address, settings.port);
    acceptor_.open(endpoint.protocol(), error);
    // Each step runs only if the one before succeeded, so the first failure is the one reported.
    // Address reuse has to be set before bind to have an effect.
    if (!error) {
        acceptor_.set_option(
            asio::socket_base::reuse_address(context_->transport.tcp.reuseLocalAddress), error);
    }
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        return userError("cannot listen on " + settings.bindAddress + ":" +
                         std::to_string(settings.port) + ": " + error.message());
    }
    // Read back from the socket because the configured port may be 0, in which case the system
    // picks one. Discovery and the caller need the real number.
    std::uint16_t port = acceptor_.local_endpoint().port();
    if (settings.discovery) {
        auto broadcaster = DiscoveryBroadcaster::start(io_, *settings.discovery, settings.sharedKey,
                                                       port, context_->say);
        // Returning here means no accept has been started, so a teacher whose discovery fails
        // takes no students.
        if (!broadcaster) return std::unexpected(broadcaster.error());
        discovery_ = *broadcaster;
    }
    acceptNext();
    return port;
}

// Each completed accept starts the next. A failed accept is skipped without ending the chain; a
// closed acceptor or a destroyed hub ends it.
void TeacherHub::acceptNext() {
    acceptor_.async_accept(
        [weak = weak_from_this()](std::error_code error, asio::ip::tcp::socket socket) {
            auto self = weak.lock();
            if (!self || !self->acceptor_.is_open()) return;
            if (!error) self->addSession(std::move(socket));
            self->acceptNext();
        });
}

void TeacherHub::addSession(asio::ip::tcp::socket socket) {
    TransportTls::applyConnectedOptions(socket, context_->transport.tcp);
    auto link = std::make_shared<PacketLink>(std::move(socket), context_->transport.tls);
    auto session =
        std::make_shared<TeacherSession>(io_, context_, std::move(link), nextSessionId_++);
    // Listed before it starts, so that a close reported early still finds the session to remove.
    sessions_.push_back(session);
    std::weak_ptr<TeacherHub> weak = weak_from_this();
    // The hub owns its sessions, so a strong pointer in these callbacks would form a cycle and
    // keep both alive.
    session->start(
        [weak](TeacherSession& welcomed) {
            if (auto self = weak.lock()) self->sessionWelcomed(welcomed);
        },
        [weak](TeacherSession& closed) {
            if (auto self = weak.lock()) self->sessionClosed(closed);
        });
}

void TeacherHub::sessionWelcomed(TeacherSession& session) {
    // A student that joins during a stream gets the start packet first, before the welcome
    // callback can apply further actions to it.
    if (streamStart_) session.sendPacket(*streamStart_);
    if (onWelcomed_) onWelcomed_(session.id());
}

void TeacherHub::sessionClosed(TeacherSession& session) {
    std::erase_if(sessions_, [&](const auto& held) { return held.get() == &session; });
    // Clears the stored callback before calling it, so it runs once, when the last session has
    // gone.
    if (sessions_.empty() && shutdownDone_) std::exchange(shutdownDone_, nullptr)();
}

// Returns owning copies, not a view of the list: a session that closes while a caller loops over
// them is erased from the list without disturbing the loop or being destroyed under it. Students
// still in the handshake are left out.
std::vector<std::shared_ptr<TeacherSession>> TeacherHub::targets(
    std::optional<int> sessionId) const {
    std::vector<std::shared_ptr<TeacherSession>> chosen;
    for (const auto& session : sessions_) {
        if (session->welcomed() && (!sessionId || session->id() == *sessionId)) {
            chosen.push_back(session);
        }
    }
    return chosen;
}

void TeacherHub::sendToAll(const Packet& packet, std::optional<int> sessionId) {
    for (const auto& session : targets(sessionId)) session->sendPacket(packet);
}

Packet TeacherHub::startPacket(const StartAction& action) const {
    if (action.emptyPayload) return Packet{PacketType::start, {}};
    // The packet is built once per action, so all students receive the same session id, including
    // a random one.
    VideoStartInfo info{.Codec = action.codec,
                        .Width = action.width,
                        .Height = action.height,
                        .Fps = action.fps,
                        .DisplayMode = action.displayMode,
                        .SessionId = action.sessionId.value_or(Crypto::randomUuid())};
    return Packet::json(PacketType::start, info);
}

void TeacherHub::apply(const PreparedAction& action, std::optional<int> sessionId) {
    std::visit(
        Overloaded{
            [&](const StartAction& start) { sendToAll(startPacket(start), sessionId); },
            [&](const StopAction&) {
                if (stream_) {
                    frameTimer_.cancel();
                    // The frame count is read from the stream and so must be reported before the
                    // reset.
                    context_->say("stream-stopped: frames=" + std::to_string(stream_->sent()));
                    stream_.reset();
                    streamStart_.reset();
                }
                sendToAll(Packet{PacketType::stop, {}}, sessionId);
            },
            [&](const CommandAction& command) {
                for (const auto& session : targets(sessionId)) session->sendCommand(command);
            },
            [&](const ReplayAction&) {
                for (const auto& session : targets(sessionId)) session->replayLastCommand();
            },
            [&](const PairAction& pair) {
                for (const auto& session : targets(sessionId)) {
                    // An absent code or id is passed on as an empty string, while an absent name
                    // falls back to the configured teacher name.
                    session->requestPairing(
                        pair.code.value_or(""), pair.pairId.value_or(""),
                        pair.teacherName.value_or(context_->settings.teacherName),
                        pair.expiresInSeconds, pair.wrongConfirm);
                }
            },
            [&](const std::shared_ptr<const FilePushPlan>& plan) {
                for (const auto& session : targets(sessionId)) session->pushFile(plan);
            },
            [&](const std::shared_ptr<const PreparedStream>& prepared) {
                // A student joining a running stream already got its start packet.
                if (sessionId && stream_) return;
                startStream(prepared);
            },
            [&](const ListAction&) {
                // Walks the whole list, not the targets, so students still in the handshake are
                // shown too.
                for (const auto& session : sessions_) {
                    auto seen = session->snapshot();
                    context_->say("student: #" + std::to_string(seen.id) + " " + seen.host + " " +
                                  (seen.hello ? seen.hello->MachineName : "?") +
                                  (seen.welcomed ? " welcomed" : " handshaking") +
                                  " statuses=" + std::to_string(seen.statusReports) +
                                  " pings-answered=" + std::to_string(seen.pingsAnswered));
                }
            },
            [&](const DropAction&) {
                for (const auto& session : targets(sessionId)) {
                    session->closeAfterSending("dropped by the teacher");
                }
            },
        },
        action);
}

std::vector<SessionSnapshot> TeacherHub::snapshots() const {
    std::vector<SessionSnapshot> all;
    for (const auto& session : sessions_) all.push_back(session->snapshot());
    return all;
}

void TeacherHub::startStream(const std::shared_ptr<const PreparedStream>& prepared) {
    // Stops the pending frame of an earlier stream, which is then replaced without a stop packet.
    // The new start packet goes out before the clock begins and the first frame is scheduled.
    frameTimer_.cancel();
    const StreamAction& action = prepared->action;
    stream_.emplace(prepared->units, action.fps, action.frames, action.loop, action.filler);
    streamStart_ = startPacket(StartAction{.displayMode = action.displayMode,
                                           .width = prepared->width,
                                           .height = prepared->height,
                                           .fps = action.fps});
    sendToAll(*streamStart_, std::nullopt);
    streamBegan_ = std::chrono::steady_clock::now();
    context_->say("stream-started: units=" + std::to_string(prepared->units.size()) +
                  " fps=" + std::to_string(action.fps));
    scheduleFrame();
}

void TeacherHub::scheduleFrame() {
    // Deadlines are counted from the start of the stream and not from the previous frame, so a
    // late timer does not push back the frames after it. A deadline already past fires at once,
    // which lets the stream catch up.
    frameTimer_.expires_at(streamBegan_ + stream_->dueAfter(stream_->sent()));
    frameTimer_.async_wait([weak = weak_from_this()](std::error_code error) {
        auto self = weak.lock();
        // Cancelling gives an error, but a completion already queued at that moment still arrives
        // without one; the check for a stream covers that case.
        if (error || !self || !self->stream_) return;
        auto frame = self->stream_->next();
        if (!frame) {
            self->endStream();
            return;
        }
        self->sendToAll(Packet{PacketType::frame, std::move(*frame)}, std::nullopt);
        self->scheduleFrame();
    });
}

void TeacherHub::endStream() {
    context_->say("stream-finished: frames=" + std::to_string(stream_->sent()));
    // Cleared together with the start packet, so students who join from now on are not told of a
    // finished stream.
    stream_.reset();
    streamStart_.reset();
    sendToAll(Packet{PacketType::stop, {}}, std::nullopt);
}

void TeacherHub::shutdown(std::function<void()> done) {
    std::error_code ignored;
    acceptor_.close(ignored);
    if (discovery_) discovery_->stop();
    frameTimer_.cancel();
    stream_.reset();
    streamStart_.reset();
    onWelcomed_ = nullptr;
    // With no sessions there is no later close to trigger the callback, so it runs inside this
    // call.
    if (sessions_.empty()) {
        done();
        return;
    }
    shutdownDone_ = std::move(done);
    // Loops over a copy because a link whose TLS is not up yet closes immediately, which can
    // remove its session from the list. The callback is stored beforehand so that even such a
    // close can complete the shutdown.
    for (const auto& session : std::vector(sessions_)) {
        session->closeAfterSending("the teacher is shutting down");
    }
}

}  // namespace sonorvale
