/*
 * Restarts or shuts down the computer by asking several services in turn until one accepts: the
 * desktop session managers on the session bus, then login1 on the system bus, then the systemctl
 * program. execute() builds the list of ways and returns; tryFrom() asks one and goes on to the
 * next from inside its refusal. Each way reports through an Answered callback, where an empty text
 * means accepted. The callbacks share ownership of the request, which keeps it alive between
 * answers, and `done` gets either success or the refusals.
 */
#include "student/platform/power_control.hpp"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

#include "core/support/system_error_texts.hpp"
#include "student/platform/log_categories.hpp"
#include "student/platform/qt_strings.hpp"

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

// The rows are asked in this order, and a new row becomes a new way without other changes. A
// desktop that is not running costs little, since callOverBus() first checks that the name has an
// owner.
constexpr SessionManagerCall sessionManagers[] = {
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Reboot",
     "Shutdown", false},
    {"org.kde.LogoutPrompt", "/LogoutPrompt", "org.kde.LogoutPrompt", "promptReboot",
     "promptShutDown", false},
    {"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager", "Restart",
     "Shutdown", true},
};

// A D-Bus error in Chinese, with the bus's own words in the journal.
QString refusalOf(const QDBusError& error) {
    qCInfo(lcPower).noquote() << "D-Bus error" << error.name() << ":" << error.message();
    return QString::fromStdString(SystemErrorTexts::forDBusError(error.name().toStdString()));
}

QString unreachable(const QDBusConnection& bus) {
    qCInfo(lcPower).noquote() << "no D-Bus connection:" << bus.lastError().message();
    return QStringLiteral("无法连接系统消息总线");
}

// Receives one way's answer: empty when it accepted the request, else its refusal as text.
using Answered = std::function<void(const QString& refusal)>;

// Runs `then` on the main thread with the reply, or with the error once the call timed out.
void whenAnswered(const QDBusPendingCall& pending, std::function<void(const QDBusMessage&)> then) {
    // The application owns the watcher, so a call still pending at exit is cleaned up with it.
    auto* watcher = new QDBusPendingCallWatcher(pending, QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, then = std::move(then)] {
                         // Deletion is deferred because this runs inside the watcher's own signal,
                         // and the reply is still read from it below.
                         watcher->deleteLater();
                         then(watcher->reply());
                     });
}

// Holds its strings and connection by value, so the callbacks can copy it and use it after the
// caller has returned.
struct BusCall {
    QDBusConnection bus;
    QString service;
    QString path;
    QString interface;
    QString method;
    QVariantList arguments;
};

// Asks only a service that is running: a call to a name nobody owns could start one just
// for it.
void callOverBus(const BusCall& call, std::chrono::milliseconds timeout, Answered answered) {
    if (!call.bus.isConnected()) {
        // This answer comes before callOverBus() returns, so tryFrom() may move through several
        // ways in one nested call.
        answered(unreachable(call.bus));
        return;
    }
    // The limit applies to the owner query and to the call itself separately: with 5 seconds, one
    // way can take up to 10.
    const int timeoutMs = static_cast<int>(timeout.count());
    auto ownerQuery = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ownerQuery << call.service;
    whenAnswered(call.bus.asyncCall(ownerQuery, timeoutMs), [call, timeoutMs,
                                                             answered](const QDBusMessage& owner) {
        // An error, a timeout and a reply without arguments all count as not running: value(0) on
        // an empty list gives an invalid QVariant, whose toBool() is false.
        if (owner.type() != QDBusMessage::ReplyMessage || !owner.arguments().value(0).toBool()) {
            answered(QStringLiteral("%1 未运行").arg(call.service));
            return;
        }
        auto message =
            QDBusMessage::createMethodCall(call.service, call.path, call.interface, call.method);
        message.setArguments(call.arguments);
        whenAnswered(call.bus.asyncCall(message, timeoutMs), [answered](const QDBusMessage& reply) {
            // A call that timed out also arrives as an error message, so silence leads on to the
            // next way.
            if (reply.type() == QDBusMessage::ErrorMessage) {
                answered(refusalOf(QDBusError(reply)));
            } else {
                answered({});
            }
        });
    });
}

void runSystemctl(bool restart, std::chrono::milliseconds timeout, Answered answered) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty()) {
        answered(QStringLiteral("找不到 systemctl"));
        return;
    }
    // Answered once: by the exit, a failed start or the deadline, whichever comes first.
    auto pending = std::make_shared<Answered>(std::move(answered));
    // The lambda's copies share one Answered, which is emptied before it is called. After a
    // timeout, for example, the deadline settles first, and the exit caused by kill() finds null
    // and does nothing.
    auto settle = [pending](const QString& refusal) {
        if (auto answer = std::exchange(*pending, nullptr)) answer(refusal);
    };
    auto* process = new QProcess(QCoreApplication::instance());
    // As a child of the process object, the timer is deleted together with it.
    auto* deadline = new QTimer(process);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, process, [process, settle, timeout] {
        qCInfo(lcPower) << "systemctl did not finish in time; ended";
        process->kill();  // the exit that follows deletes the process object
        // Rounded up to whole seconds: 1500 ms is shown as 2.
        settle(QStringLiteral("systemctl 没有在 %1 秒内完成")
                   .arg(std::chrono::ceil<std::chrono::seconds>(timeout).count()));
    });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, settle](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;  // an exit follows
                         qCInfo(lcPower).noquote() << "systemctl:" << process->errorString();
                         // A process that failed to start emits no finished signal, so the object
                         // has to be released here.
                         process->deleteLater();
                         settle(QStringLiteral("systemctl 无法启动"));
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, deadline, settle](int exitCode, QProcess::ExitStatus status) {
                         // The object survives until the event loop deletes it; a running deadline
                         // could still fire before then.
                         deadline->stop();
                         process->deleteLater();
                         // The exit code means something only after a normal exit, so the status
                         // is checked along with it.
                         if (status == QProcess::NormalExit && exitCode == 0) {
                             settle({});
                             return;
                         }
                         // What systemctl says is English; the journal keeps it, the student reads
                         // the status.
                         const QString said =
                             QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                         if (!said.isEmpty()) qCInfo(lcPower).noquote() << "systemctl:" << said;
                         settle(QStringLiteral("systemctl 退出状态 %1").arg(exitCode));
                     });
    // Started once all connections exist, since a failed start may be reported from within
    // start().
    deadline->start(timeout);
    process->start(program, {restart ? QStringLiteral("reboot") : QStringLiteral("poweroff")});
}

// `ask` must call its Answered exactly once: without an answer the request would hang, and a
// second one would start the next way twice or call `done` again.
struct Way {
    QString name;
    std::function<void(Answered)> ask;
};

// One request on its way: the ways in order, and why each one so far refused.
struct Request {
    std::vector<Way> ways;
    std::vector<QString> refusals;
    PowerControl::Done done;
};

// `next` must be a valid index into `ways`. The next way is asked only after a refusal, so two
// services are not asked at the same time. The lambda's copy of the pointer keeps the request
// alive while the answer is pending.
void tryFrom(const std::shared_ptr<Request>& request, std::size_t next) {
    request->ways[next].ask([request, next](const QString& refusal) {
        const QString& way = request->ways[next].name;
        if (refusal.isEmpty()) {
            qCInfo(lcPower).noquote() << "power request accepted by" << way;
            request->done({});
            return;
        }
        qCInfo(lcPower).noquote() << way << "refused the power request:" << refusal;
        request->refusals.push_back(refusal);
        // With three session managers, login1 and systemctl the indices run from 0 to 4; a refusal
        // at 4 falls through to the final error.
        if (next + 1 < request->ways.size()) {
            tryFrom(request, next + 1);
            return;
        }
        // The message quotes only the first and the last refusal; those between are in the journal
        // alone.
        request->done(std::unexpected(
            QStringLiteral("系统拒绝执行（%1；%2）。请在“系统设置 → 用户”或管理员的 polkit "
                           "策略中允许课堂同屏学生端。")
                .arg(request->refusals.front(), request->refusals.back())
                .toStdString()));
    });
}

}  // namespace

LinuxPowerControl::LinuxPowerControl() : LinuxPowerControl(Buses{}) {}

LinuxPowerControl::LinuxPowerControl(Buses buses, std::chrono::milliseconds answerTimeout)
    : buses_(std::move(buses)), answerTimeout_(answerTimeout) {}

void LinuxPowerControl::execute(const std::string& name, Done done) {
    // Only the exact name "restart" restarts; any other name selects shutting down.
    const bool restart = name == "restart";
    auto request = std::make_shared<Request>();
    request->done = std::move(done);
    for (const auto& manager : sessionManagers) {
        QVariantList arguments;
        // D-Bus methods are called with a matching signature, so the list stays empty for managers
        // that take no argument.
        if (manager.takesAllowSave) arguments << true;
        // The lambda copies the bus getter and the timeout and does not capture `this`, so the
        // request does not depend on this object's lifetime. `manager` may be held by reference
        // because the table has static storage.
        request->ways.push_back(
            {qs(manager.service), [session = buses_.session, timeout = answerTimeout_, &manager,
                                   restart, arguments](Answered answered) {
                 // session() is called only when this way's turn comes, not while the list is
                 // built.
                 callOverBus(
                     {session(), qs(manager.service), qs(manager.path), qs(manager.interface),
                      qs(restart ? manager.restartMethod : manager.shutdownMethod), arguments},
                     timeout, std::move(answered));
             }});
    }
    request->ways.push_back(
        {QStringLiteral("org.freedesktop.login1"),
         [system = buses_.system, timeout = answerTimeout_, restart](Answered answered) {
             // login1's methods take one boolean, "interactive": true lets polkit ask the user to
             // authenticate.
             callOverBus({system(),
                          QStringLiteral("org.freedesktop.login1"),
                          QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"),
                          restart ? QStringLiteral("Reboot") : QStringLiteral("PowerOff"),
                          {QVariant(true)}},
                         timeout, std::move(answered));
         }});
    request->ways.push_back(
        {QStringLiteral("systemctl"), [timeout = answerTimeout_, restart](Answered answered) {
             runSystemctl(restart, timeout, std::move(answered));
         }});
    // Starting from the event loop keeps `done` from running inside execute(), even when a way
    // answers at once, as with an unconnected bus.
    QTimer::singleShot(0, QCoreApplication::instance(), [request] { tryFrom(request, 0); });
}

}  // namespace sonorvale::student
