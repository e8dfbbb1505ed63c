#include "student/app/student_app.hpp"

#include <QPointer>
#include <cstdio>

#include "core/protocol/protocol_info.hpp"
#include "core/support/files.hpp"
#include "core/support/user_dirs.hpp"

namespace sonorvale::student {

namespace {

constexpr int reconnectIntervalMs = 5000;
constexpr int statusIntervalMs = 2000;
constexpr int permissionIntervalMs = 3000;
constexpr int windowedTestWatchdogMs = 60000;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

StudentApp::StudentApp(const QStringList& arguments, PlatformServices platform)
    : platform_(std::move(platform)),
      statusMenu_(std::make_unique<StatusMenu>(
          QStringLiteral("澄岚课堂同屏 · 学生端 v%1")
              .arg(QString::fromUtf8(ProtocolInfo::appVersion.data(),
                                     static_cast<qsizetype>(ProtocolInfo::appVersion.size()))))),
      windowedTest_(arguments.contains(QStringLiteral("--windowed-test"))),
      displayedFrames_(uptimeSeconds()),
      renderer_(std::make_unique<VideoRenderer>(*platform_.mainQueue)) {}

StudentApp::~StudentApp() = default;

void StudentApp::startUp() {
    if (!platform_.acquireSingleInstance()) {
        platform_.exit(0);
        return;
    }
    auto loaded = AppConfig::load();
    if (!loaded) {
        platform_.alerts->showModal("澄岚课堂同屏学生端：配置文件有误", loaded.error().message);
        platform_.exit(1);
        return;
    }
    config_ = std::move(loaded->config);
    configPath_ = loaded->location;
    profile_ = StudentProfile::load(StudentProfile::defaultPath());
    syncAutoStartPolicy();
    if (windowedTest_) {
        QTimer::singleShot(windowedTestWatchdogMs, this, [this] {
            diagnostic("测试超时退出");
            platform_.exit(2);
        });
    }
    connectRenderer();
    buildStatusItem();
    startDiscovery();
    if (!config_.TeacherIp.empty()) connect(config_.TeacherIp, config_.TcpPort);
    startTimers();
    refreshPermissionItem();
}

bool StudentApp::mayQuit() const {
    return true;
}

void StudentApp::quit() {
    if (!mayQuit()) return;
    platform_.exit(0);
}

void StudentApp::setStatus(const std::string& text) {
    statusText_ = text;
    diagnostic("状态：" + text);
    statusMenu_->lines().status->setText(qs(text));
    statusMenu_->setToolTip(QStringLiteral("澄岚课堂同屏学生端：%1").arg(qs(text)));
}

void StudentApp::syncAutoStartPolicy() {
    bool shouldStart =
        config_.LockAutoStart || profile_.AutoStartEnabled.value_or(config_.AutoStart);
    if (shouldStart && !platform_.loginItem->isEnabled()) {
        (void)platform_.loginItem->enable();  // a refusal at start-up is not worth an alert
    }
}

void StudentApp::buildStatusItem() {
    const auto& lines = statusMenu_->lines();
    QObject::connect(lines.hand, &QAction::triggered, this, [this] { toggleHand(); });
    QObject::connect(lines.filesFolder, &QAction::triggered, this,
                     [this] { openClassroomFolder(); });
    QObject::connect(lines.connectNow, &QAction::triggered, this, [this] { connectNow(); });
    QObject::connect(lines.login, &QAction::triggered, this, [this] { toggleLogin(); });
    QObject::connect(lines.configuration, &QAction::triggered, this, [this] { revealConfig(); });
    QObject::connect(lines.permission, &QAction::triggered, this, [this] {
        platform_.alerts->showModal(
            "键鼠锁定需要 X11 桌面会话",
            "演示锁定通过 X11 独占键盘和鼠标。请在登录界面选择 X11（Xorg）会话后重新登录。");
    });
    QObject::connect(lines.quit, &QAction::triggered, this, [this] { quit(); });
    statusMenu_->show();
    statusMenu_->updateAppearance(false);
    refreshLoginItem();
    refreshHandMenu();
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
        setStatus("等待教师机连接");
    } else {
        setStatus("无法启动学生端网络服务：" + started.error().message);
    }
}

void StudentApp::startTimers() {
    QObject::connect(&reconnectTimer_, &QTimer::timeout, this, [this] { reconnectIfIdle(); });
    QObject::connect(&statusTimer_, &QTimer::timeout, this, [this] { reportStatus(); });
    QObject::connect(&permissionTimer_, &QTimer::timeout, this,
                     [this] { refreshPermissionItem(); });
    reconnectTimer_.start(reconnectIntervalMs);
    statusTimer_.start(statusIntervalMs);
    permissionTimer_.start(permissionIntervalMs);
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
    QAction* login = statusMenu_->lines().login;
    login->setChecked(platform_.loginItem->isEnabled());
    login->setText(config_.LockAutoStart ? QStringLiteral("登录后自动启动（机房策略已锁定）")
                                         : QStringLiteral("登录后自动启动"));
    login->setEnabled(!config_.LockAutoStart);
}

void StudentApp::refreshPermissionItem() {
    bool trusted = platform_.inputControlTrusted();
    QAction* permission = statusMenu_->lines().permission;
    permission->setText(
        trusted ? QStringLiteral("键鼠锁定权限：已开启")
                : QStringLiteral("⚠️ 未开启“辅助功能”权限（点此授权）"));
    permission->setEnabled(!trusted);
    statusMenu_->lines().quit->setEnabled(mayQuit());
}

void StudentApp::diagnostic(const std::string& text) const {
    if (windowedTest_) std::printf("[mac-student] %s\n", text.c_str());
}

}  // namespace sonorvale::student
