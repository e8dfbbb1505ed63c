// The controller's side of a session with a teacher: opening it, the periodic status report,
// and what each event of the current connection does to the program.

#include <chrono>
#include <type_traits>
#include <utility>

#include "core/config/trusted_teachers.hpp"
#include "core/protocol/command_names.hpp"
#include "core/protocol/display_modes.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/support/text.hpp"
#include "student/app/student_app.hpp"
#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

namespace {

// Qt reads the bytes as UTF-8, so the Chinese texts used here survive the conversion.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Depends on a template parameter so that the static_assert in handle() fails only when a branch
// for an unhandled event type is really instantiated. A plain false could be rejected even with
// every event covered.
template <class>
constexpr bool alwaysFalse = false;

}  // namespace

// Seconds on the steady clock, counted from that clock's own epoch and not from the start of the
// program. Only differences between two readings mean anything, and setting the wall clock does
// not disturb them.
double StudentApp::uptimeSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Opens a session unless one is already held, whatever its state. A caller that wants another
// teacher must first clear connection_, as teacherFound() does.
void StudentApp::connect(const std::string& host, std::int64_t port) {
    if (connection_) return;
    setStatus("正在连接教师机 " + host + "…");
    qCInfo(lcConnection).noquote() << "connecting to teacher" << qs(host) << "port" << port;
    // The session gets its own copy of the settings. Paired keys are put into that copy only, so
    // config_.TeacherPublicKeys goes on meaning the configured keys, which onConnected() and the
    // pairing code test to tell the two kinds apart.
    AppConfig copy = config_;
    bool adminLocked = copy.adminLockedKeys();
    // Paired teachers count only when no administrator keys are locked in and pairing is allowed.
    // Otherwise the copy keeps the configured keys as they are.
    if (!adminLocked && copy.AllowPairing) copy.TeacherPublicKeys = trustedTeachers_->keys();
    auto connection =
        StudentConnection::create(connectionQueue_, host, static_cast<std::uint16_t>(port), copy,
                                  adminLocked, profile_, windowedTest_, platform_.mainQueue);
    // Stored before start(), because the event handler below drops events of a connection that is
    // not connection_.
    connection_ = connection;
    // The connection owns the handler, so a shared pointer captured in it would keep the
    // connection alive for good.
    std::weak_ptr<StudentConnection> weakConnection = connection;
    connection->onEvent = [self = QPointer<StudentApp>(this), weakConnection,
                           queue = platform_.mainQueue](ConnectionEvents::Event event) {
        // The event is handled later on the main queue. By then the controller may be gone or the
        // session replaced, and the check drops such late events. The locked pointer also keeps
        // the connection alive through handle(), even when Disconnected resets connection_
        // halfway.
        queue->post([self, weakConnection, event = std::move(event)]() mutable {
            auto current = weakConnection.lock();
            if (!self || !current || self->connection_ != current) return;
            self->handle(std::move(event), *current);
        });
    };
    connection->start();
}

// A discovered teacher replaces a session only if that session is unverified and goes to another
// host. A verified session stays, and so does one to the same host, even if the port differs.
void StudentApp::teacherFound(const std::string& host, std::int64_t port) {
    if (connection_ && !connection_->teacherVerified() && connection_->teacherHost() != host) {
        connection_->cancel();
        // Cleared at once instead of waiting for the Disconnected event, which the handler in
        // connect() will then ignore. That is why the pairing prompt and the saved status are
        // cleaned up here too.
        connection_.reset();
        screens_.closePairing();
        statusBeforePairing_.reset();
    }
    if (connection_) return;
    connect(host, port);
}

// The student's own request to connect. Unlike reconnectIfIdle() it lets postponed pairing
// requests prompt again and explains in a dialog when no teacher is known. With a verified session
// and a known target it ends in connect(), which returns at once.
void StudentApp::connectNow() {
    declinedPairIds_.clear();  // postponed pairing requests may prompt again
    if (connection_ && !connection_->teacherVerified()) {
        setStatus("已连接教师机，等待老师在教师端点“发起配对”。");
        return;
    }
    // The teacher of the last successful connection comes before the configured address, which may
    // be out of date or empty.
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

// The quiet counterpart of connectNow(), with the same order of targets: without a known teacher
// it does nothing and shows no dialog.
void StudentApp::reconnectIfIdle() {
    if (connection_) return;
    if (lastTeacher_) {
        connect(lastTeacher_->first, lastTeacher_->second);
    } else if (!config_.TeacherIp.empty()) {
        connect(config_.TeacherIp, config_.TcpPort);
    }
}

// Collects the state sent to the teacher. Values that do not apply, such as the mode without a
// screen showing or an empty name or seat, are left at the message's defaults.
StudentStatusMessage StudentApp::statusReport(double now) {
    // Taken once and used for both rates below, so the decoded rate reported is really the
    // displayed one.
    double fps = displayedFrames_.take(now);
    StudentStatusMessage message;
    message.Locked = screens_.lock->locked();
    if (screenShowing()) message.Mode = mode_;
    message.DecodedFps = fps;
    message.DisplayedFps = fps;
    message.TeacherVerified = connection_ && connection_->teacherVerified();
    // True if either source of trust has a key: the configured keys or the pairing list.
    message.PublicKeysConfigured =
        !config_.TeacherPublicKeys.empty() || !trustedTeachers_->entries().empty();
    message.HandRaised = handRaised_;
    if (!profile_.StudentName.empty()) message.StudentName = profile_.StudentName;
    if (!profile_.SeatNumber.empty()) message.SeatNumber = profile_.SeatNumber;
    message.AppVersion = std::string(ProtocolInfo::appVersion);
    return message;
}

// Does nothing without a session, so callers may report a change without checking first.
void StudentApp::reportStatus() {
    if (!connection_) return;
    connection_->sendStatus(statusReport(uptimeSeconds()));
}

void StudentApp::toggleHand() {
    if (!connection_) {
        platform_.alerts->showModal("尚未连接教师机", "请等待连上教师机后再举手求助。");
        return;
    }
    // Flipped only after the session check, so a refused click leaves the flag alone. The report
    // below carries the new value at once.
    handRaised_ = !handRaised_;
    refreshHandAndProfileMenu();
    setStatus(handRaised_ ? "✋ 已向教师端发送举手求助" : "已取消举手");
    reportStatus();
}

// Runs on the main queue for events of the current session. The event is taken by value and
// visited by non-const reference so that a frame's payload can be moved out instead of copied. In
// windowed test mode, the branches that check for it print a diagnostic line in place of the
// action.
void StudentApp::handle(ConnectionEvents::Event event, StudentConnection& connection) {
    using namespace ConnectionEvents;
    const QString teacher = qs(connection.teacherHost());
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
                onDisplayMode(e.mode);
            } else if constexpr (std::is_same_v<E, Power>) {
                qCInfo(lcConnection).noquote()
                    << "teacher" << teacher << "sent a signed" << qs(e.command) << "command";
                if (windowedTest_) {
                    diagnostic("收到已签名的" + e.command + "命令（测试模式，不执行）");
                } else {
                    // Any command other than restart is announced as a shutdown.
                    setStatus(e.command == CommandNames::restart ? "教师远程重启本机…"
                                                                 : "教师远程关闭本机…");
                    endLock();
                    // The result may arrive after the controller is gone, hence the guarded
                    // pointer. Only a failure changes the status.
                    platform_.power->execute(e.command, [self = QPointer<StudentApp>(this)](
                                                            std::expected<void, std::string> done) {
                        if (self && !done) self->setStatus("远程关机/重启失败：" + done.error());
                    });
                }
            } else if constexpr (std::is_same_v<E, OpenUrl>) {
                qCInfo(lcConnection).noquote() << "teacher" << teacher << "pushed" << qs(e.url);
                if (windowedTest_) {
                    diagnostic("收到已签名的网址推送：" + e.url + "（测试模式，不打开浏览器）");
                } else {
                    openPushedPage(e.url);
                }
            } else if constexpr (std::is_same_v<E, Remind>) {
                if (windowedTest_) {
                    diagnostic("收到课堂提醒：" + e.text);
                } else {
                    screens_.showReminder(Text::cleanForDisplay(e.text, Text::Lines::several));
                    setStatus("教师提醒：" + e.text);
                }
            } else if constexpr (std::is_same_v<E, FileReceived>) {
                qCInfo(lcConnection).noquote()
                    << "class file from" << teacher << "saved as" << qs(e.url.string());
                if (windowedTest_) {
                    diagnostic("收到课堂文件：" + e.fileName + " (ref=" +
                               (e.isImage ? "true" : "false") + ") -> " + e.url.string());
                } else {
                    setStatus("已收到课堂资料：" + e.fileName);
                    // An image is first offered as a reference image, and is announced as a plain
                    // file only if that returns false. Other files skip the first step through the
                    // short circuit.
                    if (!e.isImage || !screens_.showReferenceImage(e.url, e.fileName)) {
                        screens_.announceFile(e.url, e.fileName);
                    }
                }
            } else if constexpr (std::is_same_v<E, UpdateReceived>) {
                qCInfo(lcUpdate).noquote() << "signed update" << qs(e.manifest.LatestVersion)
                                           << "from" << teacher << "saved as" << qs(e.url.string());
                if (windowedTest_) {
                    diagnostic("收到签名更新包：" + e.manifest.LatestVersion);
                } else {
                    applyVerifiedMacUpdate(e.manifest, e.url);
                }
            } else if constexpr (std::is_same_v<E, TrustRequired>) {
                logTeacherLine(QStringLiteral("teacher ") + teacher +
                               QStringLiteral(" is not trusted: ") + qs(e.text));
                windowedTest_ ? diagnostic("待信任：" + e.text) : setStatus(e.text);
            } else if constexpr (std::is_same_v<E, PairRequested>) {
                logTeacherLine(QStringLiteral("teacher ") + teacher +
                               QStringLiteral(" asks to pair"));
                if (windowedTest_) {
                    diagnostic("教师机请求配对：" + e.request.pairId);
                } else {
                    // Only the first request saves the status. If the status was A, request 1
                    // saves A and request 2 leaves it, so postponing brings back A and not the
                    // text asking for the code.
                    if (!statusBeforePairing_) statusBeforePairing_ = statusText_;
                    setStatus("教师机 " + e.request.host + " 请求配对，请输入投影上的验证码。");
                    offerPairing(e.request, connection);
                }
            } else if constexpr (std::is_same_v<E, Note>) {
                logTeacherLine(QStringLiteral("teacher ") + teacher + QStringLiteral(" : ") +
                               qs(e.text));
                windowedTest_ ? diagnostic("提示：" + e.text) : setStatus(e.text);
            } else if constexpr (std::is_same_v<E, Disconnected>) {
                qCInfo(lcConnection).noquote()
                    << "session with teacher" << teacher << "ended:"
                    << (e.reason ? qs(*e.reason) : QStringLiteral("closed by this program"));
                // Must be cleared before a new session can open, since connect() returns while it
                // is set. The connection parameter stays valid because the caller still holds a
                // shared pointer.
                connection_.reset();
                screens_.closePairing();
                statusBeforePairing_.reset();
                setStatus(e.reason ? "连接中断 · " + *e.reason : std::string("等待教师机连接"));
                // A screen left over from the lost session is not closed here; it gets a
                // countdown, which onStart() stops if a presentation begins again.
                if (screenShowing()) startDisconnectCountdown();
                presenting_ = false;
            } else if constexpr (std::is_same_v<E, Stop>) {
                onStop();
            } else if constexpr (std::is_same_v<E, HandCleared>) {
                handRaised_ = false;
                refreshHandAndProfileMenu();
                diagnostic("教师已处理举手");
                setStatus("教师已回应你的举手");
                reportStatus();
            } else {
                // Adding an event type without a branch above stops the build here.
                static_assert(alwaysFalse<E>, "every event is handled");
            }
        },
        event);
}

// The text is passed as both arguments of the repeat filter. What gets logged is the text the
// filter returns, and nothing if it returns none.
void StudentApp::logTeacherLine(const QString& line) {
    const std::string text = line.toStdString();
    if (auto written = teacherLines_.toWrite(text, text, RepeatedLogLines::Clock::now())) {
        qCInfo(lcConnection).noquote() << QString::fromStdString(*written);
    }
}

// Sets the status from general to specific, with later calls replacing earlier ones: first the
// host, then the stored name of a verified teacher, or the wait for pairing if the teacher is
// unverified, no keys are configured and pairing is allowed.
void StudentApp::onConnected(const std::string& host, StudentConnection& connection) {
    // Remembered for connectNow() and reconnectIfIdle(), even if the teacher is not verified.
    lastTeacher_ = {connection.teacherHost(), connection.teacherPort()};
    bool verified = connection.teacherVerified();
    qCInfo(lcConnection).noquote() << "connected to teacher" << qs(host)
                                   << (verified ? "(key verified)" : "(key not verified)");
    setStatus("已连接教师机 " + host + (verified ? "（已验证公钥）" : ""));
    diagnostic(std::string("教师公钥校验：") + (verified ? "通过" : "未通过"));
    if (verified) {
        if (auto key = connection.sessionTeacherKey()) {
            auto name = trustedTeachers_->name(*key);
            if (name) setStatus("已连接教师机“" + *name + "”（" + host + "）");
        }
    } else if (config_.TeacherPublicKeys.empty() && config_.AllowPairing) {
        setStatus("已连接教师机 " + host + "，等待老师在教师端点“发起配对”。");
    }
    // The session came back during a presentation: the teacher has a moment to resume it. A
    // running countdown goes on meanwhile; only a presentation that starts again stops it.
    if (screenShowing()) checkPresentationResumed(host);
}

void StudentApp::onStart(const VideoStartInfo& info) {
    // Checked before any state changes, so a refused presentation leaves a running countdown and
    // the current session id untouched. Case does not matter: "H264" passes, "hevc" does not.
    if (Text::asciiLowercased(info.Codec) != "h264") {
        qCWarning(lcVideo).noquote() << "refused a presentation in" << qs(info.Codec);
        setStatus("不支持的视频编码：" + info.Codec);
        return;
    }
    stopDisconnectCountdown();
    currentSessionId_ = info.SessionId;
    // A presentation the student is ignoring stays ignored when it starts again under the same id:
    // it counts as presenting, but no screen opens. With "a1" ignored, "a1" stops here while "b2"
    // goes on and clears the mark. A missing or empty id never matches, so it is shown.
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
    // Comes before the parked update below, because applyVerifiedMacUpdate() parks it again if a
    // screen is still showing.
    endLock();
    setStatus("演示已结束 · 等待教师下次连接");
    // The slot is emptied first and the local copy passed on, so the references stay valid even if
    // the callee fills pendingUpdate_ again.
    if (auto parked = std::exchange(pendingUpdate_, std::nullopt)) {
        applyVerifiedMacUpdate(parked->first, parked->second);
    }
}

}  // namespace sonorvale::student
