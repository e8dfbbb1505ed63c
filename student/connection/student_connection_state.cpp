/*
 * Carries one connection to the teacher from opening to end. open() starts the transport and a
 * watchdog timer; received bytes go into reader_, and the packets it yields go to the handshake
 * handler until welcomed_ is set, then to the session handler. Transport errors, bad packets and
 * long silence lead to finish(), which closes first and then raises Disconnected. The finished_
 * flag stops late work, and callbacks hold the state weakly, so a pending one does not keep it
 * alive.
 */
#include "student/connection/student_connection_state.hpp"

#include "core/protocol/security.hpp"
#include "core/support/text.hpp"

namespace sonorvale {

namespace {

// The time between two checks, not the silence allowed, which is tuning_.readTimeout; an overdue
// connection is therefore noticed at the next tick.
constexpr std::chrono::seconds watchdogInterval{1};
// Scalars of a teacher's text quoted in a journal line; enough for a command name or a
// parser's message.
constexpr std::size_t quotedTextLength = 120;

}  // namespace

// Members are initialised in the order the header declares them, so tuning_ must stay declared
// above lastHeard_, which calls tuning_.now().
StudentConnection::State::State(SerialQueue& queue, std::string teacherHost,
                                std::uint16_t teacherPort, AppConfig config, bool adminLockedKeys,
                                StudentProfile profile, bool allowLocalPresentationForTests,
                                std::shared_ptr<MainQueue> mainQueue, Tuning tuning)
    : queue_(queue),
      teacherHost_(std::move(teacherHost)),
      teacherPort_(teacherPort),
      config_(std::move(config)),
      adminLockedKeys_(adminLockedKeys),
      profile_(std::move(profile)),
      allowLocalPresentationForTests_(allowLocalPresentationForTests),
      mainQueue_(std::move(mainQueue)),
      tuning_(std::move(tuning)),
      lastHeard_(tuning_.now()),
      studentNonce_(Security::createNonce()) {}

// Returns a copy made under the lock, so the caller holds no reference to a string the queue may
// replace.
std::optional<std::string> StudentConnection::State::sessionTeacherKey() const {
    std::lock_guard lock(sessionKeyMutex_);
    return sessionTeacherKey_;
}

void StudentConnection::State::setTeacherVerified() {
    teacherVerified_.store(true);
}

void StudentConnection::State::setSessionTeacherKey(std::string key) {
    std::lock_guard lock(sessionKeyMutex_);
    sessionTeacherKey_ = std::move(key);
}

void StudentConnection::State::logDropped(const std::string& kind, Log::Level level,
                                          std::string_view line) {
    auto written = droppedLines_.toWrite(kind, "teacher " + teacherHost_ + ": " + std::string(line),
                                         tuning_.now());
    if (written) Log::write(Log::Area::connection, level, *written);
}

std::string StudentConnection::State::fromTeacher(std::string_view text) {
    return Text::cleanForDisplay(text, Text::Lines::one, quotedTextLength);
}

// started_ stays set after the end, so a closed state cannot be opened again. The callbacks need
// weak_from_this(), which works only once a shared_ptr owns the object; this cannot move into the
// constructor.
void StudentConnection::State::open() {
    if (started_ || finished_) return;
    started_ = true;
    auto parameters =
        TransportTls::clientParameters([weak = weak_from_this()](const std::string& certSha256) {
            if (auto self = weak.lock()) self->peerCertSha256_ = certSha256;
        });
    conn_ = std::make_shared<ConnectionTransport>(queue_.context(), std::move(parameters));
    conn_->start(
        teacherHost_, teacherPort_,
        [weak = weak_from_this()](ConnectionTransport::State state, const std::string& error) {
            if (auto self = weak.lock()) self->handleState(state, error);
        });
    watchdog_ = std::make_unique<asio::steady_timer>(queue_.context());
    watchdog_->expires_after(watchdogInterval);
    scheduleWatchdog();
}

void StudentConnection::State::handleState(ConnectionTransport::State state,
                                           const std::string& error) {
    switch (state) {
        case ConnectionTransport::State::unreachable:
            finish("无法连接教师机 " + teacherHost_ + "：" + error);
            return;
        case ConnectionTransport::State::failed:
            finish("连接失败：" + error);
            return;
        case ConnectionTransport::State::ready:
            blockPresentation_ = !allowLocalPresentationForTests_ && conn_->isLocalPeer();
            // Restarts the silence count, so time spent connecting is not held against the
            // teacher's first bytes.
            lastHeard_ = tuning_.now();
            receiveNext();
            return;
    }
}

void StudentConnection::State::receiveNext() {
    conn_->receive([weak = weak_from_this()](ByteView data, bool endOfStream,
                                             std::optional<std::string> error) {
        if (auto self = weak.lock()) self->handleReceived(data, endOfStream, std::move(error));
    });
}

// Handles the data before looking at endOfStream or error, so packets that arrive with the last
// bytes still count. A chunk need not match packet borders: the loop runs until next() gives an
// empty optional, and only then is more asked for.
void StudentConnection::State::handleReceived(ByteView data, bool endOfStream,
                                              std::optional<std::string> error) {
    if (finished_) return;
    if (!data.empty()) {
        // Bytes of an unfinished packet count as a sign of life too.
        lastHeard_ = tuning_.now();
        reader_.feed(data);
        for (;;) {
            auto next = reader_.next();
            if (!next) {
                finish(next.error().description());
                return;
            }
            if (!*next) break;
            if (auto handled = handlePacket(std::move(**next)); !handled) {
                finish(handled.error());
                return;
            }
            // A handler can end the connection and still return success. Going on would handle the
            // packets left over and then call receiveNext() on a conn_ that close() has reset.
            if (finished_) return;
        }
    }
    if (endOfStream) {
        finish("教师机已断开连接。");
    } else if (error) {
        finish(*error);
    } else {
        receiveNext();
    }
}

// welcomed_ is read anew for each packet, so a session packet right behind the welcome in one
// chunk gets the right handler.
StudentConnection::State::HandlerResult StudentConnection::State::handlePacket(Packet packet) {
    if (!welcomed_) return handleHandshake(packet);
    return handleSession(std::move(packet));
}

// After close() the packet is dropped and `done` is not called. A caller that passes its own
// `done` replaces the default one, and with it the ending of the connection on a send error.
void StudentConnection::State::send(const Packet& packet, ConnectionTransport::SendHandler done) {
    if (!conn_) return;
    if (!done) {
        done = [weak = weak_from_this()](std::optional<std::string> error) {
            if (!error) return;
            auto self = weak.lock();
            if (!self) return;
            // Posted, not called here, so that close() does not cancel and release the transport
            // from inside its own send callback. The state may go before the post runs, hence the
            // second lock.
            self->queue_.post([weak, reason = std::move(*error)] {
                if (auto later = weak.lock()) later->finish(reason);
            });
        };
    }
    conn_->send(packet.encoded(), std::move(done));
}

void StudentConnection::State::scheduleWatchdog() {
    watchdog_->async_wait([weak = weak_from_this()](std::error_code error) {
        if (error) return;
        auto self = weak.lock();
        // A wait that had already completed when close() cancelled the timer arrives without an
        // error, so the timer itself is checked as well.
        if (!self || !self->watchdog_) return;
        self->checkWatchdog();
        // checkWatchdog() may have finished the connection, which resets the timer.
        if (!self->watchdog_) return;
        // Counted from the last deadline, not from now, so delays do not add up: a tick due at
        // 10.0 s that runs at 10.3 s is followed by one at 11.0 s.
        self->watchdog_->expires_at(self->watchdog_->expiry() + watchdogInterval);
        self->scheduleWatchdog();
    });
}

// Silence of exactly readTimeout still passes. Before the welcome, longer silence ends the
// connection; after it, only when heartbeatActive_ is set.
void StudentConnection::State::checkWatchdog() {
    if (finished_) return;
    auto elapsed = tuning_.now() - lastHeard_;
    if (elapsed <= tuning_.readTimeout) return;
    if (!welcomed_) {
        finish("连接教师机超时，请检查 IP、端口和防火墙。");
    } else if (heartbeatActive_) {
        finish("教师机心跳超时。");
    }
}

// close() comes first, so finished_ is already set while the owner handles Disconnected, and a
// finish() called from there returns at once.
void StudentConnection::State::finish(std::optional<std::string> reason) {
    if (finished_) return;
    close();
    raise(ConnectionEvents::Disconnected{std::move(reason)});
}

void StudentConnection::State::close() {
    // Everything raised, sent or received checks this first, so a handler that is still
    // running when the session closes does nothing more.
    finished_ = true;
    activeReceive_.reset();  // deletes its temporary file
    // The timer and transport are null when close() comes before open() or a second time.
    if (watchdog_) watchdog_->cancel();
    watchdog_.reset();
    if (conn_) conn_->cancel();
    conn_.reset();
}

void StudentConnection::State::raise(Event event) {
    // Nothing follows the end of the connection, and nothing reaches an owner that let go.
    if (handleDropped_.load()) return;
    if (finished_ && !std::holds_alternative<ConnectionEvents::Disconnected>(event)) return;
    if (onEvent) onEvent(std::move(event));
}

}  // namespace sonorvale
