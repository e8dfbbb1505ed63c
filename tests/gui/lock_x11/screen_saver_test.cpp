// Keeping the display awake: over a private session bus with a stand-in for the desktop's
// screen saver service, and without a bus through the X server's DPMS state.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>

#include "student/platform/screen_saver_inhibitor.hpp"
#include "tests/gui/x11_display.hpp"
#include "tests/support/private_session_bus.hpp"

// Xlib last: its macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace sonorvale::student {
namespace {

using namespace std::chrono_literals;

// org.freedesktop.ScreenSaver as a desktop offers it, recording the calls.
class FakeScreenSaver : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    // True marks the call as handled; false lets QtDBus answer with an error. Calls arrive through
    // the event loop, so tests wait with qWaitFor before they look at what was recorded.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QStringLiteral("Inhibit")) {
            const auto arguments = message.arguments();
            // Inhibit takes the application's name first and the reason second. value() gives an
            // empty string when the argument is absent.
            reasons.push_back(arguments.value(1).toString());
            // Raised before the reply, so the first Inhibit gets 41, the number the tests expect
            // back in UnInhibit.
            ++cookie;
            if (answerInhibit)
                connection.send(message.createReply(QVariant::fromValue(cookie)));
            else
                unanswered.push_back(message);
            return true;
        }
        if (message.member() == QStringLiteral("UnInhibit")) {
            uninhibited.push_back(message.arguments().value(0).toUInt());
            return true;
        }
        return false;
    }
    // Replies with the current cookie, not one kept per message; with a single held call that is
    // 41. The list is then emptied so that no message is answered twice.
    void answerLater(const QDBusConnection& connection) {
        for (auto& message : unanswered)
            connection.send(message.createReply(QVariant::fromValue(cookie)));
        unanswered.clear();
    }

    bool answerInhibit = true;
    std::uint32_t cookie = 40;
    std::vector<QString> reasons;
    std::vector<std::uint32_t> uninhibited;
    std::vector<QDBusMessage> unanswered;
};

class PrivateSessionBus : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << bus.output();
        ASSERT_TRUE(serviceBus.isConnected());
        ASSERT_TRUE(clientBus.isConnected());
    }
    // Kept out of SetUp so that a test can set answerInhibit first or leave the service out
    // altogether.
    void offerService() {
        ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        ASSERT_TRUE(serviceBus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                     &service));
    }

    FakeScreenSaver service;  // outlives the connections it is registered on
    // Has to stand before the two connections, since members are initialized in this order and
    // both call bus.connect().
    sonorvale::testing::PrivateSessionBus bus;
    QDBusConnection serviceBus = bus.connect(QStringLiteral("screen-saver-service"));
    QDBusConnection clientBus = bus.connect(QStringLiteral("screen-saver-client"));
};

TEST_F(PrivateSessionBus, InhibitsWithTheReasonAndUninhibitsItsCookie) {
    offerService();
    DesktopScreenSaverInhibitor inhibitor(clientBus);
    inhibitor.inhibit(QStringLiteral("课堂同屏演示中"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.cookie().has_value(); }, 5000));
    ASSERT_EQ(service.reasons.size(), 1u);
    EXPECT_EQ(service.reasons[0], QStringLiteral("课堂同屏演示中"));
    EXPECT_FALSE(inhibitor.keepingXAwake());

    inhibitor.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.uninhibited.empty(); }, 5000));
    EXPECT_EQ(service.uninhibited, std::vector<std::uint32_t>{41});
}

// At release() the inhibitor has no cookie to give back yet. The held reply brings it, and the
// inhibitor must then send UnInhibit with 41 and keep no cookie, or the service would stay
// inhibited.
TEST_F(PrivateSessionBus, ReleasedBeforeTheAnswerStillUninhibits) {
    service.answerInhibit = false;
    offerService();
    DesktopScreenSaverInhibitor inhibitor(clientBus);
    inhibitor.inhibit(QStringLiteral("课堂同屏演示中"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.unanswered.empty(); }, 5000));
    inhibitor.release();
    service.answerLater(serviceBus);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.uninhibited.empty(); }, 5000));
    EXPECT_EQ(service.uninhibited, std::vector<std::uint32_t>{41});
    EXPECT_FALSE(inhibitor.cookie());
}

struct DpmsState {
    bool capable = false;
    bool enabled = false;
};

// Opens its own connection, so it reads what the server holds. Without a display or DPMS both
// fields stay false; enabled means something only when capable is true.
DpmsState dpmsState() {
    DpmsState state;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return state;
    int event = 0, error = 0;
    if (DPMSQueryExtension(display, &event, &error) && DPMSCapable(display)) {
        state.capable = true;
        CARD16 level = 0;
        BOOL enabled = 0;
        DPMSInfo(display, &level, &enabled);
        state.enabled = enabled;
    }
    XCloseDisplay(display);
    return state;
}

void setDpms(bool enabled) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    if (enabled)
        DPMSEnable(display);
    else
        DPMSDisable(display);
    // Waits until the server has handled the request, so a following dpmsState() on another
    // connection sees it. The 0 keeps queued events.
    XSync(display, 0);
    XCloseDisplay(display);
}

// Milliseconds since the last input or screen saver reset.
unsigned long screenSaverIdle() {
    // A result of 0 also stands for no display or a failed query. The tests therefore first wait
    // for 300 or 400 ms, which shows that the query works, before they take a small value as a
    // reset.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    unsigned long idle = 0;
    if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
        if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) idle = info->idle;
        XFree(info);
    }
    XCloseDisplay(display);
    return idle;
}

// After at least 300 ms of idle time, a value under 200 shows a reset. No connection named
// "no-bus" was ever opened, so there is no bus to ask and the fallback is expected at once,
// without a wait.
TEST(ScreenSaverWithoutBus, ResetsTheXScreenSaver) {
    if (sonorvale::testing::x11Display().empty()) GTEST_SKIP() << "no X server";
    ASSERT_TRUE(QTest::qWaitFor([] { return screenSaverIdle() >= 300; }, 5000));
    DesktopScreenSaverInhibitor inhibitor(QDBusConnection(QStringLiteral("no-bus")));
    inhibitor.inhibit(QStringLiteral("课堂同屏演示中"));
    EXPECT_TRUE(inhibitor.keepingXAwake());
    EXPECT_LT(screenSaverIdle(), 200u);
    inhibitor.release();
    EXPECT_FALSE(inhibitor.keepingXAwake());
}

TEST_F(PrivateSessionBus, WithoutTheServiceTheXServerIsKeptAwake) {
    if (sonorvale::testing::x11Display().empty()) GTEST_SKIP() << "no X server";
    const bool dpms = dpmsState().capable;  // Xvfb has none; a real server has
    // Switched on first, so that finding it off later is the inhibitor's doing and finding it on
    // after release() shows that it was put back.
    if (dpms) setDpms(true);
    ASSERT_TRUE(QTest::qWaitFor([] { return screenSaverIdle() >= 400; }, 5000));
    DesktopScreenSaverInhibitor inhibitor(clientBus);  // nobody offers the service
    inhibitor.inhibit(QStringLiteral("课堂同屏演示中"));
    // Here a bus exists, so the missing service shows only once the call to it has failed; hence
    // the wait, unlike in the test without a bus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.keepingXAwake(); }, 5000));
    EXPECT_LT(screenSaverIdle(), 300u);
    if (dpms) {
        EXPECT_FALSE(dpmsState().enabled);
    }
    inhibitor.release();
    EXPECT_FALSE(inhibitor.keepingXAwake());
    if (dpms) {
        EXPECT_TRUE(dpmsState().enabled);
    }
}

}  // namespace
}  // namespace sonorvale::student
