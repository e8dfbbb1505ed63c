// The Linux power request: stand-ins for the session managers and logind on a private bus, a
// stand-in systemctl first on PATH. The ways are tried in order without ever blocking the
// main thread, and refusals become the message teachers look for.

#include "student/platform/power_control.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "tests/support/private_session_bus.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using namespace std::chrono_literals;
using Result = std::expected<void, std::string>;

// Writes each of its arguments on a line of "systemctl.asked" beside itself.
const std::string recordingSystemctl = "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.asked\"\n";

// These bus names also serve as keys of objectPaths and as the prefix of each logged call.
const std::string gnome = "org.gnome.SessionManager";
const std::string kde = "org.kde.LogoutPrompt";
// The interface called on this service is spelled differently, org.xfce.Session.Manager, as the
// expected calls below show.
const std::string xfce = "org.xfce.SessionManager";
const std::string logind = "org.freedesktop.login1";

// offer looks the path up with at, which throws for a name that is not listed, so a new service
// needs an entry here.
const std::map<std::string, QString> objectPaths = {
    {gnome, QStringLiteral("/org/gnome/SessionManager")},
    {kde, QStringLiteral("/LogoutPrompt")},
    {xfce, QStringLiteral("/org/xfce/SessionManager")},
    {logind, QStringLiteral("/org/freedesktop/login1")},
};

// How a stand-in service answers every call.
struct Answer {
    // Has no effect when silent is set, as that is tested first.
    std::optional<std::string> error;  // a D-Bus error name; none accepts
    bool silent = false;               // never answers at all
};

// Writes "service: interface.method(arguments)" for every call into a log shared by all.
class StandInService : public QDBusVirtualObject {
  public:
    // Keeps a reference to the log, so the log must outlive the service.
    StandInService(std::string name, Answer answer, std::vector<std::string>& log)
        : name_(std::move(name)), answer_(std::move(answer)), log_(log) {}

    QString introspect(const QString&) const override { return {}; }
    // A virtual object receives the calls to its path without declaring any methods, so one class
    // can play each of the services. The call is logged before the answer is chosen; refused and
    // unanswered calls therefore appear in the log too.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::string arguments;
        for (const auto& argument : message.arguments()) {
            if (!arguments.empty()) arguments += ",";
            // Arguments are written as text, so a boolean shows up as in Restart(true).
            arguments += argument.toString().toStdString();
        }
        log_.push_back(name_ + ": " + message.interface().toStdString() + "." +
                       message.member().toStdString() + "(" + arguments + ")");
        if (answer_.silent) {
            // Keeping the message lets a test see that the call has arrived and is still open.
            unanswered.push_back(message);
        } else if (answer_.error) {
            connection.send(message.createErrorReply(QString::fromStdString(*answer_.error),
                                                     QStringLiteral("refused by the stand-in")));
        } else {
            // An empty reply is enough to count as acceptance.
            connection.send(message.createReply());
        }
        // Also true for the silent case: with false, Qt would send an error reply itself, and the
        // caller would not have to wait for its timeout.
        return true;
    }

    std::vector<QDBusMessage> unanswered;

  private:
    std::string name_;
    Answer answer_;
    std::vector<std::string>& log_;
};

class LinuxPower : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so a bus that did not start shows up
    // as such, with its output, and not as a refused request.
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << bus.output();
        ASSERT_TRUE(serviceBus.isConnected());
        ASSERT_TRUE(clientBus.isConnected());
    }
    void TearDown() override { withdrawAll(); }

    // A stand-in for the session manager or logind named `name`, on the private bus that
    // serves as both the session and the system bus.
    StandInService& offer(const std::string& name, Answer answer = {}) {
        // The map owns the service. The reference returned stays valid while others are offered,
        // until withdrawAll destroys them.
        auto& service = services[name];
        service = std::make_unique<StandInService>(name, std::move(answer), calls);
        EXPECT_TRUE(serviceBus.registerService(QString::fromStdString(name)));
        EXPECT_TRUE(serviceBus.registerVirtualObject(objectPaths.at(name), service.get()));
        return *service;
    }
    void withdrawAll() {
        // The objects are taken off the bus before clear destroys them, so that no call can reach
        // a deleted service. The log is emptied as well, so a test must check calls before
        // withdrawing.
        for (const auto& [name, service] : services) {
            serviceBus.unregisterObject(objectPaths.at(name));
            serviceBus.unregisterService(QString::fromStdString(name));
        }
        services.clear();
        calls.clear();
    }
    // An executable systemctl on PATH with the content `file`.
    void standIn(const std::string& file) {
        std::filesystem::create_directories(dir / "bin");
        sonorvale::testing::writeFile(dir / "bin/systemctl", file);
        std::filesystem::permissions(dir / "bin/systemctl", std::filesystem::perms::owner_all);
    }
    std::string systemctlAsked() const {
        // With the error code, a failing look-up counts as "not there" instead of throwing. An
        // empty result means that systemctl was not asked.
        std::error_code missing;
        if (!std::filesystem::exists(dir / "bin/systemctl.asked", missing)) return {};
        return sonorvale::testing::readFile(dir / "bin/systemctl.asked");
    }
    LinuxPowerControl::Buses privateBuses() {
        // Session and system bus are the same connection, so calls to desktops and to logind land
        // in one log and their order can be compared.
        return {.session = [this] { return clientBus; },
                .system =
                    [this] {
                        return clientBus;
                    }};
    }
    // Neither bus reachable: only systemctl is left.
    static LinuxPowerControl::Buses noBuses() {
        // Nothing listens at this address, so the connection comes back unconnected and the
        // request has to cope with that.
        auto nowhere = [] {
            return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                 QStringLiteral("power-nowhere"));
        };
        return {.session = nowhere, .system = nowhere};
    }

    // Makes the request and runs the main loop until it is answered; `pending` runs on every
    // turn of the loop before then.
    Result ask(LinuxPowerControl&& power, const std::string& name,
               const std::function<void()>& pending = {}) {
        std::optional<Result> answer;
        // Turns true once execute has come back. An answer given from inside execute finds it
        // false and fails the test.
        bool returned = false;
        power.execute(name, [&](Result result) {
            EXPECT_TRUE(returned) << "answered before execute returned";
            EXPECT_FALSE(answer) << "answered twice";
            answer = std::move(result);
        });
        returned = true;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // The power control is a temporary of the caller and lives until ask returns, so its
        // timers and replies can work while the loop runs. Without an answer in 60 seconds the
        // result is the error "no answer".
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (pending && !answer) pending();
        }
        return answer.value_or(std::unexpected(std::string("no answer")));
    }

    // The order of the members matters: the connections are made from the bus, the services refer
    // to the list of calls and so must be destroyed before it, and path is built from dir.
    sonorvale::testing::PrivateSessionBus bus;
    // The services and the program under test use separate connections, so each request travels
    // over the bus as it would between two programs.
    QDBusConnection serviceBus = bus.connect(QStringLiteral("power-services"));
    QDBusConnection clientBus = bus.connect(QStringLiteral("power-client"));
    std::vector<std::string> calls;
    std::map<std::string, std::unique_ptr<StandInService>> services;
    sonorvale::testing::TempDir dir;
    sonorvale::testing::ScopedEnv path{"PATH", (dir / "bin").string()};
};

TEST_F(LinuxPower, TheFirstWayThatAcceptsTakesTheRequestWithItsOwnVerb) {
    struct Case {
        const char* name;
        std::string command;
        // A map is sorted by name, so the order in which services are offered says nothing about
        // the order in which they are tried. That is read from calls.
        std::map<std::string, Answer> offered;
        std::vector<std::string> calls;
        std::string systemctl;  // what the stand-in systemctl was asked
    };
    const Answer refuses{.error = "org.freedesktop.DBus.Error.AccessDenied"};
    // Each expected list is exact, so it also shows who was not asked: in the first case three
    // services are ready and only GNOME is called. A desktop that is not running leaves no line.
    // Any command other than "restart" powers off, as "anything else" shows, and a refusing logind
    // leads on to systemctl.
    const Case cases[] = {
        {"the desktop's own dialog first",
         "restart",
         {{gnome, {}}, {kde, {}}, {logind, {}}},
         {gnome + ": org.gnome.SessionManager.Reboot()"},
         ""},
        {"another desktop when the first is not running",
         "shutdown",
         {{kde, {}}, {logind, {}}},
         {kde + ": org.kde.LogoutPrompt.promptShutDown()"},
         ""},
        {"a refusing desktop hands over to the next, XFCE allowing to save the session",
         "restart",
         {{gnome, refuses}, {xfce, {}}},
         {gnome + ": org.gnome.SessionManager.Reboot()",
          xfce + ": org.xfce.Session.Manager.Restart(true)"},
         ""},
        {"logind once no desktop takes it, asked to be interactive",
         "anything else",
         {{logind, {}}},
         {logind + ": org.freedesktop.login1.Manager.PowerOff(true)"},
         ""},
        {"systemctl last",
         "restart",
         {{logind, refuses}},
         {logind + ": org.freedesktop.login1.Manager.Reboot(true)"},
         "reboot\n"},
    };
    standIn(recordingSystemctl);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, answer] : c.offered) offer(name, answer);
        EXPECT_EQ(ask(LinuxPowerControl(privateBuses()), c.command), Result());
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(systemctlAsked(), c.systemctl);
        withdrawAll();
        // The script appends to its file, so the words of one case would be read again in the
        // next.
        std::filesystem::remove(dir / "bin/systemctl.asked");
    }
}

TEST_F(LinuxPower, SystemctlOnPathIsTheLastWayAndGetsTheRightVerb) {
    standIn(recordingSystemctl);
    // The file is kept between the three requests, so it collects one verb for each, in order.
    for (const char* command : {"restart", "shutdown", "anything else"}) {
        EXPECT_EQ(ask(LinuxPowerControl(noBuses()), command), Result());
    }
    EXPECT_EQ(systemctlAsked(), "reboot\npoweroff\npoweroff\n");
}

TEST_F(LinuxPower, AServiceThatNeverAnswersKeepsTheMainLoopRunningUntilItsTimeOut) {
    // The reference is used until the end of the test, after another service has been offered.
    // That works because the map holds pointers and the services themselves do not move.
    auto& silent = offer(gnome, {.error = std::nullopt, .silent = true});
    offer(kde);
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    // The timer runs on the same loop as the request. A call that blocked the main thread would
    // also stop the count.
    ticking.start(10ms);
    std::optional<int> ticksWhenAsked;
    std::optional<int> ticksAfterAsked;
    auto done = ask(LinuxPowerControl(privateBuses(), 2s), "shutdown", [&] {
        // Notes the count at the first turn that finds the call open, then keeps updating the
        // second value until the answer comes. With a timeout of 2 seconds and a tick every 10 ms
        // there is ample room for the one further tick the test asks for.
        if (!ticksWhenAsked && !silent.unanswered.empty()) ticksWhenAsked = ticks;
        if (ticksWhenAsked) ticksAfterAsked = ticks;
    });
    EXPECT_EQ(done, Result());
    ASSERT_TRUE(ticksWhenAsked) << "the silent service was asked";
    EXPECT_GT(*ticksAfterAsked, *ticksWhenAsked) << "timers ran while it kept silent";
    // One open call means that the service was not asked a second time before the request moved on
    // to KDE.
    EXPECT_EQ(silent.unanswered.size(), 1u) << "it never answered";
    EXPECT_EQ(calls, (std::vector<std::string>{gnome + ": org.gnome.SessionManager.Shutdown()",
                                               kde + ": org.kde.LogoutPrompt.promptShutDown()"}))
        << "the next way is tried once the silent one timed out";
}

TEST_F(LinuxPower, EveryRefusalEndsInTheMessageWithTheFirstAndLastReason) {
    struct Case {
        const char* name;
        bool buses;  // the stand-ins on the private bus refuse; else no bus is reachable
        std::optional<std::string> systemctl;
        std::chrono::milliseconds timeout;
        std::string message;
    };
    // Only the first and the last reason appear; those between are left out. When all refuse, that
    // is GNOME's missing permission and the exit status of systemctl, while the reasons of XFCE
    // and logind, and what systemctl wrote to its error output, are not shown.
    const auto message = [](const std::string& first, const std::string& last) {
        return "系统拒绝执行（" + first + "；" + last +
               "）。请在“系统设置 → 用户”或管理员的 polkit 策略中允许课堂同屏学生端。";
    };
    // In the hanging case the limit is 500 ms but the message says one second: the time is given
    // in whole seconds and must not come out as 0. The script uses exec so that sleep takes the
    // shell's place and no child is left behind when it is stopped.
    const Case cases[] = {
        {"refused everywhere", true,
         "#!/bin/sh\necho 'Interactive authentication required.' >&2\nexit 1\n",
         LinuxPowerControl::standardAnswerTimeout, message("没有权限", "systemctl 退出状态 1")},
        {"no bus, silent failure", false, "#!/bin/sh\nexit 3\n",
         LinuxPowerControl::standardAnswerTimeout,
         message("无法连接系统消息总线", "systemctl 退出状态 3")},
        {"no bus, no systemctl", false, std::nullopt, LinuxPowerControl::standardAnswerTimeout,
         message("无法连接系统消息总线", "找不到 systemctl")},
        {"no bus, systemctl hangs", false, "#!/bin/sh\nexec /bin/sleep 600\n", 500ms,
         message("无法连接系统消息总线", "systemctl 没有在 1 秒内完成")},
        {"no bus, systemctl is no program", false, "just text",
         LinuxPowerControl::standardAnswerTimeout,
         message("无法连接系统消息总线", "systemctl 无法启动")},
    };
    const Answer refuses{.error = "org.freedesktop.DBus.Error.AccessDenied"};
    // The refusing services stay offered for all cases. Where buses is false the request cannot
    // reach them, as it gets the unconnected buses instead.
    offer(gnome, refuses);
    offer(xfce, {.error = "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"});
    offer(logind, refuses);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // PATH holds just this folder, so removing it leaves no systemctl to be found unless the
        // case brings its own.
        std::filesystem::remove_all(dir / "bin");
        if (c.systemctl) standIn(*c.systemctl);
        auto done =
            ask(LinuxPowerControl(c.buses ? privateBuses() : noBuses(), c.timeout), "shutdown");
        // Has to stop the test on an unexpected success, because reading error() from a result
        // that holds none is undefined.
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.message);
    }
}

}  // namespace
}  // namespace sonorvale::student
