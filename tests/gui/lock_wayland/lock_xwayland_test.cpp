// The presentation lock as an X client of a Wayland session (QT_QPA_PLATFORM=xcb on sway's
// XWayland, two outputs): a window on every output, one for an output added during the lock,
// and input reported as not locked (X grabs there reach only X clients).

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <set>
#include <utility>

#include "student/app/qt_main_queue.hpp"
#include "student/platform/input_lock.hpp"
#include "student/screens/lock/lock_controller.hpp"
#include "tests/gui/wayland_session.hpp"

namespace sonorvale::student {
namespace {

class LockOnXWayland : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_COMPOSITOR();
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "sway runs no XWayland (package xwayland)";
    }
    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    // Every lock window shows on a screen of its own, filling it.
    static bool coversEveryScreen(const LockController& lock) {
        const auto screens = QGuiApplication::screens();
        if (lock.windows().size() != static_cast<std::size_t>(screens.size())) return false;
        std::set<std::pair<int, int>> covered;  // the windows' corners
        for (LockWindow* window : lock.windows()) {
            QWindow* handle = window->windowHandle();
            if (!handle || !handle->isExposed()) return false;
            if (!std::ranges::any_of(screens, [&](QScreen* screen) {
                    return screen->geometry() == window->geometry();
                }))
                return false;
            covered.emplace(window->x(), window->y());
        }
        return covered.size() == static_cast<std::size_t>(screens.size());
    }

    QtMainQueue queue;
};

TEST_F(LockOnXWayland, BothOutputsAreCoveredAndAnOutputAddedDuringTheLockToo) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    const auto session = InputLock::forSession();
    EXPECT_FALSE(session->isTrusted()) << "X grabs hold only among XWayland's clients";
    LockController lock(queue, LockServices::linuxDesktop());
    lock.lock(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return coversEveryScreen(lock); }, 10000))
        << lock.windows().size() << " windows";

    sonorvale::testing::waylandCompositor()->swaymsg("create_output");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::screens().size() == 3 && coversEveryScreen(lock); }, 5000))
        << lock.windows().size() << " windows for " << QGuiApplication::screens().size()
        << " screens";
    lock.unlock();
}

}  // namespace
}  // namespace sonorvale::student
