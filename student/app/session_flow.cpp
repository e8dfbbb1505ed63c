/*
 * Keeps at most one session with a teacher. Discovery, the configured address, the reconnect timer
 * and the menu all end in connect, which does nothing while connection_ is set, so clearing
 * connection_ is what permits the next attempt. Callbacks of the listener and of the connection go
 * through the main queue and check there that the flow still exists. Session events leave through
 * onEvent; ended clears connection_ again, and connected remembers the teacher for later attempts.
 */
#include "student/app/session_flow.hpp"

#include <QPointer>

#include "student/platform/log_categories.hpp"
#include "student/platform/qt_strings.hpp"

namespace sonorvale::student {

SessionFlow::SessionFlow(const AppConfig& config, std::optional<std::filesystem::path> configPath,
                         const StudentProfile& profile, const TrustedTeacherList& teachers,
                         Alerts& alerts, Timers& timers, std::shared_ptr<MainQueue> mainQueue,
                         StatusLine& status, const TestModeLines& testLines,
                         TeacherLines& teacherLines)
    : config_(config),
      configPath_(std::move(configPath)),
      profile_(profile),
      teachers_(teachers),
      alerts_(alerts),
      timers_(timers),
      mainQueue_(std::move(mainQueue)),
      status_(status),
      testLines_(testLines),
      teacherLines_(teacherLines) {}

SessionFlow::~SessionFlow() = default;

void SessionFlow::start() {
    // Discovery goes first, so with a configured TeacherIp the status line ends on the connection
    // attempt and not on the listener's waiting text.
    startDiscovery();
    if (!config_.TeacherIp.empty()) connect(config_.TeacherIp, config_.TcpPort);
    repeatingTimers_.push_back(timers_.every(reconnectInterval, [this] { reconnectIfIdle(); }));
    repeatingTimers_.push_back(timers_.every(statusInterval, [this] { reportStatus(); }));
}

void SessionFlow::startDiscovery() {
    auto listener = std::make_unique<DiscoveryListener>(config_);
    // The queue is captured by itself, so the callback can post even when the flow is gone; the
    // QPointer is tested only in the posted work, on the main thread.
    listener->onTeacherFound = [self = QPointer<SessionFlow>(this), queue = mainQueue_](
                                   const std::string& host, std::uint16_t port) {
        queue->post([self, host, port] {
            if (self) self->teacherFound(host, port);
        });
    };
    if (auto started = listener->start(); started) {
        discovery_ = std::move(listener);
        qCInfo(lcDiscovery) << "listening for teachers on UDP port" << config_.DiscoveryPort;
        status_.set("等待教师机连接");
    } else {
        qCWarning(lcDiscovery).noquote()
            << "cannot listen for teachers:" << QString::fromStdString(started.error().message);
        status_.set("无法启动学生端网络服务：" + started.error().message);
    }
}

void SessionFlow::connect(const std::string& host, std::int64_t port) {
    if (connection_) return;
    status_.set("正在连接教师机 " + host + "…");
    qCInfo(lcConnection).noquote() << "connecting to teacher" << qs(host) << "port" << port;
    // The trusted keys replace TeacherPublicKeys only in this copy, read afresh for each session.
    // config_ keeps its own list, which connected tests later. With locked keys, or with pairing
    // off, the configured keys are used as they stand.
    AppConfig copy = config_;
    bool adminLocked = copy.adminLockedKeys();
    if (!adminLocked && copy.AllowPairing) copy.TeacherPublicKeys = teachers_.keys();
    auto connection =
        StudentConnection::create(connectionQueue_, host, static_cast<std::uint16_t>(port), copy,
                                  adminLocked, profile_, testLines_.enabled(), mainQueue_);
    connection_ = connection;
    // The handler is stored in the connection itself; a shared pointer in it would form a cycle
    // and keep the connection alive for good.
    std::weak_ptr<StudentConnection> weakConnection = connection;
    connection->onEvent = [self = QPointer<SessionFlow>(this), weakConnection,
                           queue = mainQueue_](ConnectionEvents::Event event) {
        queue->post([self, weakConnection, event = std::move(event)]() mutable {
            auto current = weakConnection.lock();
            // An event can still be queued when its session has been closed or replaced; the
            // comparison with connection_ drops it. `current` also keeps the connection alive
            // while onEvent runs, even if the handler resets connection_.
            if (!self || !current || self->connection_ != current) return;
            if (self->onEvent) self->onEvent(std::move(event), *current);
        });
    };
    connection->start();
}

void SessionFlow::teacherFound(const std::string& host, std::int64_t port) {
    // With an unverified session to host A, an announcement from B replaces it, while another from
    // A changes nothing. Once A is verified, B is ignored as well.
    if (connection_ && !connection_->teacherVerified() && connection_->teacherHost() != host) {
        connection_->cancel();
        // From here on the cancelled session's queued events no longer match connection_ and are
        // dropped, so onReplaced is the notice that it ended.
        connection_.reset();
        if (onReplaced) onReplaced();
    }
    if (connection_) return;
    connect(host, port);
}

void SessionFlow::connectNow() {
    if (connection_ && !connection_->teacherVerified()) {
        status_.set("已连接教师机，等待老师在教师端点“发起配对”。");
        return;
    }
    // The last teacher actually connected to comes before the configured one; a teacher that was
    // only announced is not remembered. With a verified session open, the connect below returns at
    // once.
    std::optional<std::pair<std::string, std::int64_t>> target = lastTeacher_;
    if (!target && !config_.TeacherIp.empty()) target = {{config_.TeacherIp, config_.TcpPort}};
    if (!target) {
        alerts_.showModal(
            "还没有发现教师机",
            "请先在教师端点击“查找学生”，或在 config.json 中设置 TeacherIp。\n配置文件：" +
                (configPath_ ? configPath_->string() : std::string()));
        return;
    }
    connect(target->first, target->second);
}

// An attempt still in progress holds connection_, so the timer does not pile up attempts.
void SessionFlow::reconnectIfIdle() {
    if (connection_) return;
    if (lastTeacher_) {
        connect(lastTeacher_->first, lastTeacher_->second);
    } else if (!config_.TeacherIp.empty()) {
        connect(config_.TeacherIp, config_.TcpPort);
    }
}

void SessionFlow::reportStatus() {
    if (!connection_ || !statusReport) return;
    connection_->sendStatus(statusReport());
}

// Without a session nothing is lost: connect passes the current profile_ to the next one.
void SessionFlow::profileChanged() {
    if (connection_) connection_->setProfile(profile_);
}

// lastTeacher_ and the timers stay, so the next reconnect tick opens a new session if a teacher is
// remembered or configured.
void SessionFlow::close() {
    connection_.reset();
}

void SessionFlow::connected(const ConnectionEvents::Connected& event,
                            StudentConnection& connection) {
    const std::string& host = event.host;
    lastTeacher_ = {connection.teacherHost(), connection.teacherPort()};
    bool verified = connection.teacherVerified();
    qCInfo(lcConnection).noquote() << "connected to teacher" << qs(host)
                                   << (verified ? "(key verified)" : "(key not verified)");
    status_.set("已连接教师机 " + host + (verified ? "（已验证公钥）" : ""));
    testLines_.line(std::string("教师公钥校验：") + (verified ? "通过" : "未通过"));
    if (verified) {
        // A name stored for this key replaces the plain host text set above; without one, that
        // text stays.
        if (auto key = connection.sessionTeacherKey()) {
            auto name = teachers_.name(*key);
            if (name) status_.set("已连接教师机“" + *name + "”（" + host + "）");
        }
    } else if (config_.TeacherPublicKeys.empty() && config_.AllowPairing) {
        status_.set("已连接教师机 " + host + "，等待老师在教师端点“发起配对”。");
    }
}

void SessionFlow::ended(const ConnectionEvents::Disconnected& event,
                        StudentConnection& connection) {
    qCInfo(lcConnection).noquote()
        << "session with teacher" << qs(connection.teacherHost()) << "ended:"
        << (event.reason ? qs(*event.reason) : QStringLiteral("closed by this program"));
    // Cleared before the status is set; the reason is read from the event, which does not depend
    // on connection_.
    connection_.reset();
    status_.set(event.reason ? "连接中断 · " + *event.reason : std::string("等待教师机连接"));
}

void SessionFlow::note(const ConnectionEvents::Note& event, StudentConnection& connection) {
    teacherLines_.write(QStringLiteral("teacher ") + qs(connection.teacherHost()) +
                        QStringLiteral(" : ") + qs(event.text));
    // In test mode the note is printed as a line of its own and the status line keeps its text.
    testLines_.enabled() ? testLines_.line("提示：" + event.text) : status_.set(event.text);
}

}  // namespace sonorvale::student
