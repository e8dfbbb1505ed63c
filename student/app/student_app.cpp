#include "student/app/student_app.hpp"

#include <QPointer>
#include <QUrl>
#include <cstdio>

#include "core/config/config_warnings.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/support/files.hpp"
#include "core/support/machine_info.hpp"
#include "core/support/text.hpp"
#include "core/support/user_dirs.hpp"
#include "student/app/command_line.hpp"
#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

namespace {

QString productLine() {
    return QStringLiteral("澄岚课堂同屏 · 学生端 v%1")
        .arg(QString::fromUtf8(ProtocolInfo::appVersion.data(),
                               static_cast<qsizetype>(ProtocolInfo::appVersion.size())));
}

}  // namespace

StudentApp::StudentApp(const QStringList& arguments, PlatformServices platform,
                       ClassroomScreens screens)
    : platform_(std::move(platform)),
      screens_(std::move(screens)),
      windowedTest_(CommandLine::windowedTest(arguments)),
      snapshotFolder_(CommandLine::snapshotFolder(arguments)),
      testLines_(windowedTest_, platform_.printTestLine),
      displayedFrames_(uptimeSeconds()),
      renderer_(std::make_unique<VideoRenderer>(*platform_.mainQueue)) {}

StudentApp::~StudentApp() = default;

void StudentApp::startUp() {
    if (!platform_.instanceLock->tryAcquire()) {
        // Said on the terminal, so that a start that seems to do nothing has a reason.
        std::string line = "sonorvale-student: another copy is already running";
        if (auto holder = platform_.instanceLock->holderPid()) {
            line += " (pid " + std::to_string(*holder) + ")";
        }
        std::fprintf(stderr, "%s\n", line.c_str());
        platform_.exit(0);
        return;
    }
    for (const auto& name : platform_.removeStaleTemporaryFiles()) {
        qCInfo(lcConnection).noquote()
            << "removed" << QString::fromStdString(name) << "left behind by an earlier run";
    }
    auto loaded = AppConfig::load();
    if (!loaded) {
        qCWarning(lcConfig).noquote()
            << "unusable configuration:" << QString::fromStdString(loaded.error().message);
        platform_.alerts->showModal("澄岚课堂同屏学生端：配置文件有误", loaded.error().message);
        platform_.exit(1);
        return;
    }
    config_ = std::move(loaded->config);
    configPath_ = loaded->location;
    for (const auto& warning : ConfigWarnings::about(config_, *configPath_)) {
        qCWarning(lcConfig).noquote() << QString::fromStdString(warning);
    }
    profile_ = StudentProfile::load(StudentProfile::defaultPath());
    trustedTeachers_ = std::make_unique<TrustedTeacherList>(TrustedTeachers::defaultPath());
    syncAutoStartPolicy();
    screens_.presenter->onToggleHand = [this] {
        toggleHand();
    };
    if (windowedTest_) {
        testWatchdog_ = platform_.timers->after(windowedTestLimit, [this] {
            diagnostic("测试超时退出");
            platform_.exit(2);
        });
    }
    connectScreens();
    connectRenderer();
    buildStatusItem();
    if (snapshotFolder_) {
        screens_.writeSnapshots(*snapshotFolder_);
        platform_.exit(0);
        return;
    }
    startDiscovery();
    if (!config_.TeacherIp.empty()) connect(config_.TeacherIp, config_.TcpPort);
    startTimers();
    refreshPermissionItem();
}

bool StudentApp::mayQuit() const {
    return !screenShowing();
}

void StudentApp::quit() {
    if (!mayQuit()) return;
    platform_.exit(0);
}

void StudentApp::quitForSignal() {
    qCInfo(lcConnection) << "asked to end by a signal";
    if (!windowedTest_ && screenShowing()) endLock();
    connection_.reset();  // closes the session; an unfinished receive buffer goes with it
    platform_.exit(0);
}

void StudentApp::setStatus(const std::string& text) {
    // Status texts quote the teacher (its refusal, names, notes): shown on one line, without
    // terminal escapes or reordering, and never longer than a status line should be.
    statusText_ = Text::cleanForDisplay(text, Text::Lines::one, Text::statusLineLength);
    diagnostic("状态：" + statusText_);
    if (statusMenu_) statusMenu_->setStatus(statusText_);
}

void StudentApp::syncAutoStartPolicy() {
    // Test runs must not leave the machine starting the program at every login.
    if (windowedTest_ || snapshotFolder_) return;
    bool shouldStart =
        config_.LockAutoStart || profile_.AutoStartEnabled.value_or(config_.AutoStart);
    if (shouldStart && !platform_.loginItem->isEnabled()) {
        // A refusal at start-up is not worth an alert; the menu's check mark shows it.
        if (auto enabled = platform_.loginItem->enable(); !enabled) {
            qCWarning(lcConfig).noquote()
                << "cannot enable start at login:" << QString::fromStdString(enabled.error());
        }
    }
}

void StudentApp::buildStatusItem() {
    statusMenu_ = std::make_unique<StatusMenu>(
        productLine(), StatusMenu::Actions{
                           .toggleHand = [this] { toggleHand(); },
                           .editProfile = [this] { editProfileAction(); },
                           .openClassroomFolder = [this] { openClassroomFolder(); },
                           .showTrustedTeachers = [this] { showTrustedTeachers(); },
                           .connectNow = [this] { connectNow(); },
                           .checkUpdate = [this] { checkUpdateAction(); },
                           .explainInputControl =
                               [this] {
                                   platform_.alerts->showModal(
                                       "键鼠锁定需要 X11 桌面会话",
                                       "演示锁定通过 X11 独占键盘和鼠标。请在登录界面选择 "
                                       "X11（Xorg）会话后重新登录。");
                               },
                           .toggleLogin = [this] { toggleLogin(); },
                           .revealConfiguration = [this] { revealConfig(); },
                           .quit = [this] { quit(); },
                       });
    statusMenu_->show();
    statusMenu_->setStatus(statusText_);
    refreshLoginItem();
    refreshHandAndProfileMenu();
}

void StudentApp::refreshHandAndProfileMenu() {
    statusMenu_->setHandRaised(handRaised_);
    screens_.presenter->setHandRaised(handRaised_);
    std::optional<std::string> display;
    if (!profile_.StudentName.empty() || !profile_.SeatNumber.empty()) {
        display = StudentProfile::formatDisplayName(MachineInfo::name(), profile_.StudentName,
                                                    profile_.SeatNumber);
    }
    statusMenu_->setProfile(display);
}

void StudentApp::editProfileAction() {
    auto entered = screens_.editProfile({profile_.SeatNumber, profile_.StudentName});
    if (!entered) return;
    profile_.SeatNumber = entered->seatNumber;
    profile_.StudentName = entered->studentName;
    profile_.save(StudentProfile::defaultPath());  // cleans the values; a failure is logged
    if (connection_) connection_->setProfile(profile_);
    refreshHandAndProfileMenu();
    reportStatus();
}

void StudentApp::startDiscovery() {
    auto listener = std::make_unique<DiscoveryListener>(config_);
    listener->onTeacherFound = [self = QPointer<StudentApp>(this), queue = platform_.mainQueue](
                                   const std::string& host, std::uint16_t port) {
        queue->post([self, host, port] {
            if (self) self->teacherFound(host, port);
        });
    };
    if (auto started = listener->start(); started) {
        discovery_ = std::move(listener);
        qCInfo(lcDiscovery) << "listening for teachers on UDP port" << config_.DiscoveryPort;
        setStatus("等待教师机连接");
    } else {
        qCWarning(lcDiscovery).noquote()
            << "cannot listen for teachers:" << QString::fromStdString(started.error().message);
        setStatus("无法启动学生端网络服务：" + started.error().message);
    }
}

void StudentApp::startTimers() {
    repeatingTimers_.push_back(
        platform_.timers->every(reconnectInterval, [this] { reconnectIfIdle(); }));
    repeatingTimers_.push_back(platform_.timers->every(statusInterval, [this] { reportStatus(); }));
    repeatingTimers_.push_back(
        platform_.timers->every(permissionInterval, [this] { refreshPermissionItem(); }));
}

void StudentApp::openClassroomFolder() {
    auto folder = UserDirs::classroomFiles();
    (void)Files::createDirectories(folder);
    platform_.desktop->openFolder(folder);
}

void StudentApp::revealConfig() {
    if (configPath_) platform_.desktop->revealFile(*configPath_);
}

void StudentApp::toggleLogin() {
    if (config_.LockAutoStart) return;
    bool wasEnabled = platform_.loginItem->isEnabled();
    auto changed = wasEnabled ? platform_.loginItem->disable() : platform_.loginItem->enable();
    if (changed) {
        profile_.AutoStartEnabled = !wasEnabled;
        profile_.save(StudentProfile::defaultPath());
    } else {
        platform_.alerts->showModal("无法设置自动启动", changed.error());
    }
    refreshLoginItem();
}

void StudentApp::refreshLoginItem() {
    statusMenu_->setLoginItem(platform_.loginItem->isEnabled(), config_.LockAutoStart);
}

void StudentApp::refreshPermissionItem() {
    statusMenu_->setInputControlTrusted(platform_.inputLock->isTrusted());
    statusMenu_->setQuitAllowed(mayQuit());
}

void StudentApp::openPushedPage(const std::string& url) {
    platform_.browser->open(
        QUrl(QString::fromStdString(url), QUrl::StrictMode),
        [self = QPointer<StudentApp>(this)](std::expected<std::string, std::string> browser) {
            if (!self) return;
            self->setStatus(browser ? "已在 " + *browser + " 打开教师推送的网页"
                                    : "无法打开教师推送的网页：" + browser.error());
        });
}

}  // namespace sonorvale::student
