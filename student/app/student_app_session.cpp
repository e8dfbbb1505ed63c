// The controller's side of a session with a teacher: opening it, the periodic status report,
// and what each event of the current connection does to the program.

#include <chrono>
#include <type_traits>

#include "core/config/trusted_teachers.hpp"
#include "core/protocol/display_modes.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/support/text.hpp"
#include "student/app/student_app.hpp"

namespace sonorvale::student {

namespace {

std::vector<std::string> trustedKeys() {
    return TrustedTeachers::load(TrustedTeachers::defaultPath());
}

template <class>
constexpr bool alwaysFalse = false;

}  // namespace

double StudentApp::uptimeSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void StudentApp::connect(const std::string& host, std::int64_t port) {
    if (connection_) return;
    setStatus("正在连接教师机 " + host + "…");
    AppConfig copy = config_;
    bool adminLocked = copy.adminLockedKeys();
    if (!adminLocked && copy.AllowPairing) copy.TeacherPublicKeys = trustedKeys();
    auto connection =
        StudentConnection::create(connectionQueue_, host, static_cast<std::uint16_t>(port), copy,
                                  adminLocked, profile_, windowedTest_, platform_.mainQueue);
    connection_ = connection;
    std::weak_ptr<StudentConnection> weakConnection = connection;
    connection->onEvent = [self = QPointer<StudentApp>(this), weakConnection,
                           queue = platform_.mainQueue](ConnectionEvents::Event event) {
        queue->post([self, weakConnection, event = std::move(event)]() mutable {
            auto current = weakConnection.lock();
            if (!self || !current || self->connection_ != current) return;
            self->handle(std::move(event), *current);
        });
    };
    connection->start();
}

void StudentApp::teacherFound(const std::string& host, std::int64_t port) {
    if (connection_ && !connection_->teacherVerified() && connection_->teacherHost() != host) {
        connection_->cancel();
        connection_.reset();
    }
    if (connection_) return;
    connect(host, port);
}

void StudentApp::connectNow() {
    if (connection_ && !connection_->teacherVerified()) {
        setStatus("已连接教师机，等待老师在教师端点“发起配对”。");
        return;
    }
    std::optional<std::pair<std::string, std::int64_t>> target = lastTeacher_;
    if (!target && !config_.TeacherIp.empty()) target = {{config_.TeacherIp, config_.TcpPort}};
    if (!target) {
        platform_.alerts->showModal(
            "还没有发现教师机",
            "请先在教师端点击“查找学生”，或在 config.json 中设置 TeacherIp。\n配置文件：" +
                (configPath_ ? configPath_->string() : std::string()));
        return;
    }
    connect(target->first, target->second);
}

void StudentApp::reconnectIfIdle() {
    if (connection_) return;
    if (lastTeacher_) {
        connect(lastTeacher_->first, lastTeacher_->second);
    } else if (!config_.TeacherIp.empty()) {
        connect(config_.TeacherIp, config_.TcpPort);
    }
}

StudentStatusMessage StudentApp::statusReport(double now) {
    double fps = displayedFrames_.take(now);
    StudentStatusMessage message;
    bool locked = false;  // the full-screen lock arrives with the classroom screens
    message.Locked = locked;
    message.DecodedFps = fps;
    message.DisplayedFps = fps;
    message.TeacherVerified = connection_ && connection_->teacherVerified();
    message.PublicKeysConfigured = !config_.TeacherPublicKeys.empty() || !trustedKeys().empty();
    message.HandRaised = handRaised_;
    if (!profile_.StudentName.empty()) message.StudentName = profile_.StudentName;
    if (!profile_.SeatNumber.empty()) message.SeatNumber = profile_.SeatNumber;
    message.AppVersion = std::string(ProtocolInfo::appVersion);
    return message;
}

void StudentApp::reportStatus() {
    if (!connection_) return;
    connection_->sendStatus(statusReport(uptimeSeconds()));
}

void StudentApp::toggleHand() {
    if (!connection_) {
        platform_.alerts->showModal("尚未连接教师机", "请等待连上教师机后再举手求助。");
        return;
    }
    handRaised_ = !handRaised_;
    refreshHandMenu();
    setStatus(handRaised_ ? "✋ 已向教师端发送举手求助" : "已取消举手");
    reportStatus();
}

void StudentApp::refreshHandMenu() {
    statusMenu_->lines().hand->setText(handRaised_ ? QStringLiteral("✋ 已举手（点击取消）")
                                                   : QStringLiteral("✋ 举手求助"));
    statusMenu_->updateAppearance(handRaised_);
}

void StudentApp::handle(ConnectionEvents::Event event, StudentConnection& connection) {
    using namespace ConnectionEvents;
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Connected>) {
                onConnected(e.host, connection);
            } else if constexpr (std::is_same_v<E, Start>) {
                onStart(e.info);
            } else if constexpr (std::is_same_v<E, Frame>) {
                onFrame(std::move(e.payload));
            } else if constexpr (std::is_same_v<E, DisplayMode>) {
                mode_ = e.mode;
                diagnostic("显示方式切换为 " + e.mode);
            } else if constexpr (std::is_same_v<E, Power>) {
                if (windowedTest_)
                    diagnostic("收到已签名的" + e.command + "命令（测试模式，不执行）");
            } else if constexpr (std::is_same_v<E, OpenUrl>) {
                if (windowedTest_) {
                    diagnostic("收到已签名的网址推送：" + e.url + "（测试模式，不打开浏览器）");
                }
            } else if constexpr (std::is_same_v<E, Remind>) {
                if (windowedTest_) diagnostic("收到课堂提醒：" + e.text);
            } else if constexpr (std::is_same_v<E, FileReceived>) {
                if (windowedTest_) {
                    diagnostic("收到课堂文件：" + e.fileName + " (ref=" +
                               (e.isImage ? "true" : "false") + ") -> " + e.url.string());
                } else {
                    setStatus("已收到课堂资料：" + e.fileName);
                }
            } else if constexpr (std::is_same_v<E, UpdateReceived>) {
                if (windowedTest_) diagnostic("收到签名更新包：" + e.manifest.LatestVersion);
            } else if constexpr (std::is_same_v<E, TrustRequired>) {
                windowedTest_ ? diagnostic("待信任：" + e.text) : setStatus(e.text);
            } else if constexpr (std::is_same_v<E, PairRequested>) {
                if (windowedTest_) {
                    diagnostic("教师机请求配对：" + e.request.pairId);
                } else {
                    setStatus("教师机 " + e.request.host + " 请求配对，请输入投影上的验证码。");
                }
            } else if constexpr (std::is_same_v<E, Note>) {
                windowedTest_ ? diagnostic("提示：" + e.text) : setStatus(e.text);
            } else if constexpr (std::is_same_v<E, Disconnected>) {
                connection_.reset();
                setStatus(e.reason ? "连接中断 · " + *e.reason : std::string("等待教师机连接"));
                presenting_ = false;
            } else if constexpr (std::is_same_v<E, Stop>) {
                onStop();
            } else if constexpr (std::is_same_v<E, HandCleared>) {
                handRaised_ = false;
                refreshHandMenu();
                diagnostic("教师已处理举手");
                setStatus("教师已回应你的举手");
                reportStatus();
            } else {
                static_assert(alwaysFalse<E>, "every event is handled");
            }
        },
        event);
}

void StudentApp::onConnected(const std::string& host, StudentConnection& connection) {
    lastTeacher_ = {connection.teacherHost(), connection.teacherPort()};
    bool verified = connection.teacherVerified();
    setStatus("已连接教师机 " + host + (verified ? "（已验证公钥）" : ""));
    diagnostic(std::string("教师公钥校验：") + (verified ? "通过" : "未通过"));
    if (verified) {
        if (auto key = connection.sessionTeacherKey()) {
            auto name = TrustedTeachers::name(*key, TrustedTeachers::defaultPath());
            if (name) setStatus("已连接教师机“" + *name + "”（" + host + "）");
        }
    } else if (config_.TeacherPublicKeys.empty() && config_.AllowPairing) {
        setStatus("已连接教师机 " + host + "，等待老师在教师端点“发起配对”。");
    }
}

void StudentApp::onStart(const VideoStartInfo& info) {
    if (Text::asciiLowercased(info.Codec) != "h264") {
        setStatus("不支持的视频编码：" + info.Codec);
        return;
    }
    currentSessionId_ = info.SessionId;
    if (ignoringCurrentPresentation_ && info.SessionId && !info.SessionId->empty() &&
        ignoredSessionId_ && *ignoredSessionId_ == *info.SessionId) {
        presenting_ = true;
        return;
    }
    presenting_ = true;
    ignoringCurrentPresentation_ = false;
    ignoredSessionId_.reset();
    mode_ = DisplayModes::normalize(info.DisplayMode);
    beginPresentation();
}

void StudentApp::onStop() {
    presenting_ = false;
    ignoringCurrentPresentation_ = false;
    ignoredSessionId_.reset();
    currentSessionId_.reset();
    endLock();
    setStatus("演示已结束 · 等待教师下次连接");
}

}  // namespace sonorvale::student
