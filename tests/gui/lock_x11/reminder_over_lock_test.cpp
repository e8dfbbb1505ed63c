// The program's classroom screens together on a real X server: the teacher's reminder floats
// above the full-screen lock, also after another window was raised over both.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>

#include "student/app/classroom_screens.hpp"
#include "student/app/qt_main_queue.hpp"
#include "student/screens/cards/reminder_window.hpp"
#include "student/screens/lock/lock_window.hpp"
#include "tests/gui/lock_x11/x11_test_support.hpp"
#include "tests/gui/x11_display.hpp"
#include "tests/support/background_process.hpp"

namespace sonorvale::student {
namespace {

using namespace std::chrono_literals;

struct NoDesktop : DesktopServices {
    void openFile(const std::filesystem::path&) override {}
    void openFolder(const std::filesystem::path&) override {}
    void revealFile(const std::filesystem::path&) override {}
};

template <class Window>
std::uint32_t topLevelId() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (dynamic_cast<Window*>(widget) && widget->isVisible()) {
            return static_cast<std::uint32_t>(widget->winId());
        }
    }
    return 0;
}

// The reminder is the top window and a lock window lies right below it.
bool reminderRightAboveTheLock() {
    const auto windows = sonorvale::testing::mappedTopLevels();
    const std::uint32_t reminder = topLevelId<ReminderWindow>();
    const std::uint32_t lock = topLevelId<LockWindow>();
    return windows.size() >= 2 && reminder != 0 && lock != 0 && windows.back() == reminder &&
           windows[windows.size() - 2] == lock;
}

TEST(ClassroomScreensOnXServer, TheReminderFloatsAboveTheLock) {
    if (sonorvale::testing::x11Display().empty()) GTEST_SKIP() << "no Xvfb";
    QtMainQueue main;
    NoDesktop desktop;
    {
        ClassroomScreens screens = ClassroomScreens::linuxDesktop(main, desktop);
        screens.lock->lock(screens.makeLayer());
        screens.showReminder("请看黑板");
        EXPECT_TRUE(QTest::qWaitFor(reminderRightAboveTheLock, 5000));

        sonorvale::testing::BackgroundProcess witness(X_WITNESS_PATH, {"100", "100", "400", "300"});
        auto line = witness.waitForLine("window ", 10s);
        ASSERT_TRUE(line);  // "window {id}"
        // A new reminder (3 s again), then a window raised over everything: the lock covers it
        // again and keeps the reminder above itself.
        screens.showReminder("请看大屏幕");
        ASSERT_TRUE(QTest::qWaitFor(reminderRightAboveTheLock, 2000));
        sonorvale::testing::commandOutput("xdotool windowraise " + line->substr(7));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto windows = sonorvale::testing::mappedTopLevels();
                return windows.size() >= 3 &&
                       windows[windows.size() - 3] == std::stoul(line->substr(7)) &&
                       reminderRightAboveTheLock();
            },
            2000));
        screens.lock->unlock();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace sonorvale::student
