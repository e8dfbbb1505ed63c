#include "student/platform/power_control.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QVariant>
#include <vector>

#include "core/support/system_error_texts.hpp"
#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

namespace {

// The session managers that show the desktop's own restart and shut-down confirmation.
struct SessionManagerCall {
    const char* service;
    const char* path;
    const char* interface;
    const char* restartMethod;
    const char* shutdownMethod;
    bool takesAllowSave;  // XFCE's methods take "allow saving the session" as an argument
};

constexpr SessionManagerCall sessionManagers[] = {
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Reboot",
     "Shutdown", false},
    {"org.kde.LogoutPrompt", "/LogoutPrompt", "org.kde.LogoutPrompt", "promptReboot",
     "promptShutDown", false},
    {"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager", "Restart",
     "Shutdown", true},
};

// Generous enough for a desktop that first has to draw its dialog.
constexpr int busTimeoutMs = 10000;

QString qs(const char* text) {
    return QString::fromLatin1(text);
}

// A D-Bus error in Chinese, with the bus's own words in the journal.
QString refusalOf(const QDBusError& error) {
    qCInfo(lcPower).noquote() << "D-Bus error" << error.name() << ":" << error.message();
    return QString::fromStdString(SystemErrorTexts::forDBusError(error.name().toStdString()));
}

QString unreachable(const QDBusConnection& bus) {
    qCInfo(lcPower).noquote() << "no D-Bus connection:" << bus.lastError().message();
    return QStringLiteral("无法连接系统消息总线");
}

// One attempt: empty when it was accepted, else the refusal as text.
QString call(QDBusConnection bus, const QString& service, const QString& path,
             const QString& interface, const QString& method, const QVariantList& arguments) {
    if (!bus.isConnected()) return unreachable(bus);
    auto* registry = bus.interface();
    if (registry && !registry->isServiceRegistered(service).value()) {
        return QStringLiteral("%1 未运行").arg(service);
    }
    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    auto reply = bus.call(message, QDBus::Block, busTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) return refusalOf(QDBusError(reply));
    return {};
}

QString runSystemctl(bool restart) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty()) return QStringLiteral("找不到 systemctl");
    QProcess process;
    process.start(program, {restart ? QStringLiteral("reboot") : QStringLiteral("poweroff")});
    if (!process.waitForFinished(busTimeoutMs)) {
        qCInfo(lcPower).noquote() << "systemctl:" << process.errorString();
        process.kill();
        process.waitForFinished();
        return QStringLiteral("systemctl 没有在 %1 秒内完成").arg(busTimeoutMs / 1000);
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return {};
    // What systemctl says is English; the journal keeps it, the student reads the status.
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (!said.isEmpty()) qCInfo(lcPower).noquote() << "systemctl:" << said;
    return QStringLiteral("systemctl 退出状态 %1").arg(process.exitCode());
}

}  // namespace

std::expected<void, std::string> LinuxPowerControl::execute(const std::string& name) {
    const bool restart = name == "restart";
    std::vector<QString> refusals;
    auto accepted = [&](const QString& refusal, const char* way) {
        if (refusal.isEmpty()) {
            qCInfo(lcPower).noquote() << "power request accepted by" << qs(way);
            return true;
        }
        qCInfo(lcPower).noquote() << qs(way) << "refused the power request:" << refusal;
        refusals.push_back(refusal);
        return false;
    };
    for (const auto& manager : sessionManagers) {
        QVariantList arguments;
        if (manager.takesAllowSave) arguments << true;
        if (accepted(call(QDBusConnection::sessionBus(), qs(manager.service), qs(manager.path),
                          qs(manager.interface),
                          qs(restart ? manager.restartMethod : manager.shutdownMethod), arguments),
                     manager.service)) {
            return {};
        }
    }
    if (accepted(
            call(QDBusConnection::systemBus(), QStringLiteral("org.freedesktop.login1"),
                 QStringLiteral("/org/freedesktop/login1"),
                 QStringLiteral("org.freedesktop.login1.Manager"),
                 restart ? QStringLiteral("Reboot") : QStringLiteral("PowerOff"), {QVariant(true)}),
            "org.freedesktop.login1")) {
        return {};
    }
    if (accepted(runSystemctl(restart), "systemctl")) return {};
    return std::unexpected(
        QStringLiteral("系统拒绝执行（%1；%2）。请在“系统设置 → 用户”或管理员的 polkit "
                       "策略中允许课堂同屏学生端。")
            .arg(refusals.front(), refusals.back())
            .toStdString());
}

}  // namespace sonorvale::student
