#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "student/screens/cards/reminder_card.hpp"
#include "student/screens/cards/reminder_controller.hpp"
#include "student/screens/cards/reminder_window.hpp"
#include "student/screens/window/compositing.hpp"
#include "tests/gui/screens/fake_card_clock.hpp"
#include "tests/gui/x11_display.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::FakeCardClock;
using sonorvale::testing::runCommand;

// The top-level windows of the display from bottom to top, as another X client sees them.
std::vector<unsigned long> stackingBottomToTop() {
    auto listing = runCommand("LC_ALL=C.UTF-8 xwininfo -root -children");
    std::vector<unsigned long> topFirst;
    std::regex child(R"(^\s+(0x[0-9a-f]+) )");
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, child))
            topFirst.push_back(std::stoul(match[1], nullptr, 16));
    }
    // xwininfo names the children from the top of the stack down.
    return {topFirst.rbegin(), topFirst.rend()};
}

bool isAbove(unsigned long upper, unsigned long lower) {
    auto order = stackingBottomToTop();
    auto up = std::find(order.begin(), order.end(), upper);
    auto low = std::find(order.begin(), order.end(), lower);
    return up != order.end() && low != order.end() && up > low;
}

bool isViewable(unsigned long window) {
    auto info = runCommand("LC_ALL=C.UTF-8 xwininfo -id " + std::to_string(window));
    return info.output.find("Map State: IsViewable") != std::string::npos;
}

QColor screenPixel(QPoint at) {
    QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return screen.pixelColor(at);
}

// Stands in for the presentation lock: a full-screen, frameless, always-on-top window outside
// the window manager's control, painted red.
class LockStandIn : public QWidget {
  public:
    LockStandIn()
        : QWidget(nullptr, Qt::Window | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
                               Qt::FramelessWindowHint) {
        setAutoFillBackground(true);
        QPalette red = palette();
        red.setColor(QPalette::Window, QColor(200, 0, 0));
        setPalette(red);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }
};

bool isRed(const QColor& color) {
    return color.red() > 180 && color.green() < 30 && color.blue() < 30;
}

class ReminderStackingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testing::x11Display().empty()) GTEST_SKIP() << "no Xvfb on this machine";
        if (runCommand("command -v xwininfo").exitCode != 0) GTEST_SKIP() << "no xwininfo";
    }
};

TEST_F(ReminderStackingTest, ReminderIsShownAboveTheFullScreenLock) {
    LockStandIn lock;
    lock.show();
    const auto lockWindow = static_cast<unsigned long>(lock.winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return isViewable(lockWindow); }));
    const QPoint middleTop(lock.width() / 2, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isRed(screenPixel(middleTop)); }));

    FakeCardClock time;
    ReminderController reminder(time.clock());
    reminder.show(QStringLiteral("请看黑板"));
    const auto reminderWindow = static_cast<unsigned long>(reminder.window()->winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return isViewable(reminderWindow); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isAbove(reminderWindow, lockWindow); }));

    // On screen: the card at the top centre covers the lock there.
    const QRect frame = reminder.window()->frameGeometry();
    EXPECT_EQ(frame.top(), std::max(static_cast<int>(std::lround(0.14 * lock.height())), 80));
    const QPoint cardMiddle = frame.center();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isRed(screenPixel(cardMiddle)); }));

    // The lock restacks itself above everything; the reminder is raised back above it.
    lock.raise();
    ASSERT_TRUE(QTest::qWaitFor([&] { return isAbove(lockWindow, reminderWindow); }));
    reminder.raiseAboveEverything();
    EXPECT_TRUE(QTest::qWaitFor([&] { return isAbove(reminderWindow, lockWindow); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isRed(screenPixel(cardMiddle)); }));

    // After three seconds the card is gone and the lock shows again.
    time.advanceTo(3.0);
    reminder.tick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isViewable(reminderWindow); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isRed(screenPixel(cardMiddle)); }));
}

TEST_F(ReminderStackingTest, ReminderLeavesTheKeyboardWhereItWas) {
    QWidget editor;
    editor.setGeometry(100, 100, 400, 300);
    editor.show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return isViewable(static_cast<unsigned long>(editor.winId())); }));
    editor.activateWindow();
    const auto editorId = static_cast<xcb_window_t>(editor.winId());
    // Asked on Qt's own connection, the answer follows every request Qt has made.
    auto focused = [] {
        auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        auto* reply = xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr);
        const xcb_window_t focus = reply ? reply->focus : xcb_window_t{XCB_WINDOW_NONE};
        std::free(reply);
        return focus;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == editorId; }));

    FakeCardClock time;
    ReminderController reminder(time.clock());
    reminder.show(QStringLiteral("先停一下手头操作"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return isViewable(static_cast<unsigned long>(reminder.window()->winId())); }));
    // Its first expose follows its map: whatever Qt does about the focus as a window shows, it
    // has done by then.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reminder.window()));
    EXPECT_EQ(focused(), editorId);
}

// A second X client that claims the compositing manager's selection, as a compositor does
// when it starts; the claim ends with the connection.
class FakeCompositor {
  public:
    FakeCompositor() : connection_(xcb_connect(testing::x11Display().c_str(), nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        static constexpr char name[] = "_NET_WM_CM_S0";
        auto* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        xcb_set_selection_owner(connection_, window, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~FakeCompositor() { xcb_disconnect(connection_); }
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

  private:
    xcb_connection_t* connection_;
};

TEST_F(ReminderStackingTest, TranslucencyOnlyWhileACompositorOwnsItsSelection) {
    EXPECT_FALSE(Compositing::isActive());
    {
        FakeCompositor compositor;
        EXPECT_TRUE(Compositing::isActive());

        // With a compositor the card fades in over 0.18 s and out over 0.15 s.
        FakeCardClock time;
        ReminderController reminder(time.clock());
        reminder.show(QStringLiteral("请看黑板"));
        ReminderWindow* window = reminder.window();
        EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_LT(window->windowOpacity(), 0.5);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->windowOpacity() == 1.0; }));
        time.advanceTo(3.0);
        reminder.tick();
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));
        EXPECT_EQ(window->windowOpacity(), 0.0);
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return !Compositing::isActive(); }));
}

}  // namespace
}  // namespace sonorvale::student
