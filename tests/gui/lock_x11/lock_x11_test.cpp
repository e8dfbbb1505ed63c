// The presentation lock on a real X server, driven with xdotool, with a second X client as
// the witness of where keys and clicks go.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "student/app/qt_main_queue.hpp"
#include "student/screens/lock/lock_controller.hpp"
#include "tests/gui/lock_x11/x11_test_support.hpp"
#include "tests/gui/x11_display.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/manual_main_queue.hpp"

namespace sonorvale::student {
namespace {

using namespace std::chrono_literals;
using sonorvale::testing::BackgroundProcess;
using sonorvale::testing::commandOutput;
using sonorvale::testing::keyboardDumps;
using sonorvale::testing::keyboardsWithEscapes;
using sonorvale::testing::mappedTopLevels;

// Matches at position 0 only, so "key " is not found further into a line. Tests take lines() as
// the output since the process started, which is why they compare with a count taken earlier.
std::size_t linesStartingWith(BackgroundProcess& process, const std::string& prefix) {
    const auto lines = process.lines();
    return static_cast<std::size_t>(std::ranges::count_if(
        lines, [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// The id is read as decimal from position 7, just past "window ": "window 4194305" gives 4194305.
// When no such line comes within 10 s the result is 0, which X uses for no window, so callers
// check for 0 first.
std::uint32_t windowIdOf(BackgroundProcess& witness) {
    const auto line = witness.waitForLine("window ", 10s);
    return line ? static_cast<std::uint32_t>(std::stoul(line->substr(7))) : 0;
}

std::uint32_t nativeId(QWidget* widget) {
    return static_cast<std::uint32_t>(widget->winId());
}

// Notes a key press as it reaches this program, before the lock has a say: a key typed after
// others marks the point by which the lock has handled them all.
class KeyPressSeen : public QObject {
  public:
    // A filter on the application object sees events before their receivers do, and the filter
    // installed last runs first. Create this before the key is typed.
    explicit KeyPressSeen(Qt::Key key) : key_(key) { qApp->installEventFilter(this); }
    ~KeyPressSeen() override { qApp->removeEventFilter(this); }
    // Waits for the key, then runs what the keys before it had the lock post.
    bool waitFor() {
        // The key may have come before this call. seen_ stays set after the first press, so one
        // object serves one wait.
        const bool seen = QTest::qWaitFor([&] { return seen_; }, 5000);
        QCoreApplication::sendPostedEvents();
        return seen;
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key_)
            seen_ = true;
        return false;
    }

  private:
    Qt::Key key_;
    bool seen_ = false;
};

// Runs until `done` holds, without sleeping between looks, so the time it took is exact to
// well under a millisecond.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done()) return true;
    }
    // Looks once more after the deadline, so a condition met at the very end still counts and a
    // limit of 0 still gives one look.
    return done();
}

class LockOnXServer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skip leaves with lock still null. The test body is then not run, but TearDown is,
        // which is why it checks the pointer.
        if (sonorvale::testing::x11Display().empty()) GTEST_SKIP() << "no Xvfb";
        LockServices services = LockServices::linuxDesktop();
        services.keyGuard = std::make_unique<XkbServerKeyGuard>(QStringLiteral(KEY_GUARD_PATH));
        lock = std::make_unique<LockController>(queue, std::move(services));
        lock->setUnlockPassword("Lecture@908");
        // The right password ends in this callback, which calls unlock() itself. The counter tells
        // such an unlock from the plain unlock() calls of the tests.
        lock->onEmergencyUnlock = [this] {
            ++emergencyUnlocks;
            lock->unlock();
        };
        primary = std::make_shared<DisplayLayer>(queue);
    }
    void TearDown() override {
        if (lock) lock->unlock();
        lock.reset();
        // Objects given to deleteLater() go only when an event loop gets to them, and none runs
        // between tests. Carrying the deletions out here keeps old windows from the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<BackgroundProcess> startWitness(std::vector<std::string> arguments) {
        return std::make_unique<BackgroundProcess>(X_WITNESS_PATH, std::move(arguments));
    }

    // Sends the witness a "z" of its own, past any grab, and waits until it reports it: every
    // key and click typed before has reached it by then, or never will.
    static bool markerReached(BackgroundProcess& witness, std::uint32_t window) {
        commandOutput("xdotool key --window " + std::to_string(window) + " z");
        return witness.waitForLine("key " + std::to_string(zKeycode), 5s).has_value();
    }
    static constexpr int zKeycode = 52;  // on Xvfb's keyboard map, where "a" is 38

    // lock() can return before the input is taken, as another program may hold the grab, so tests
    // wait for inputLockActive() before they type. The helper returns void because ASSERT_TRUE
    // needs that.
    void lockAndWaitForInput() {
        lock->lock(primary);
        ASSERT_TRUE(QTest::qWaitFor([&] { return lock->inputLockActive(); }, 5000));
    }

    bool lockOnTop() {
        const auto windows = mappedTopLevels();
        return !windows.empty() && windows.back() == nativeId(lock->windows().front());
    }

    QtMainQueue queue;
    std::unique_ptr<LockController> lock;
    std::shared_ptr<DisplayLayer> primary;
    int emergencyUnlocks = 0;
};

// The witness first shows that it hears keys and clicks, since a deaf one would also report
// nothing under the lock. At the end it must hear the keyboard again, so the lock has to give back
// what it took.
TEST_F(LockOnXServer, KeysAndClicksReachNoOtherProgramUntilThePasswordUnlocks) {
    auto witness = startWitness({"100", "100", "400", "300"});
    const std::uint32_t witnessId = windowIdOf(*witness);
    ASSERT_NE(witnessId, 0u);
    commandOutput("xdotool mousemove 250 250 key a click 1");
    ASSERT_TRUE(witness->waitForLine("key 38", 5s)) << "the witness hears the keyboard";
    ASSERT_TRUE(witness->waitForLine("button 1", 5s));

    lockAndWaitForInput();
    ASSERT_EQ(lock->windows().size(), 1u);
    EXPECT_EQ(lock->windows().front()->geometry(), QRect(0, 0, 1280, 800));
    // The "a" and the click have both been waited for, so neither can arrive late and look like a
    // leak. The marker then adds exactly one key line and no button line.
    const std::size_t keysBefore = linesStartingWith(*witness, "key ");
    const std::size_t buttonsBefore = linesStartingWith(*witness, "button ");
    commandOutput("xdotool key a key Tab key alt+Tab key ctrl+alt+Delete click 1 click 3");
    ASSERT_TRUE(markerReached(*witness, witnessId));
    EXPECT_EQ(linesStartingWith(*witness, "key "), keysBefore + 1) << "the marker only";
    EXPECT_EQ(linesStartingWith(*witness, "button "), buttonsBefore);
    EXPECT_FALSE(lock->unlockPanelOpen());

    // That a panel stays closed cannot be waited for. The z typed after the combination gives a
    // point by which the combination has been handled, and only then does a closed panel mean
    // anything. The filter must be in place before xdotool types.
    KeyPressSeen marker(Qt::Key_Z);
    commandOutput("xdotool key ctrl+alt+super+shift+u key z");
    ASSERT_TRUE(marker.waitFor());
    EXPECT_FALSE(lock->unlockPanelOpen()) << "Shift makes it another combination";
    commandOutput("xdotool key ctrl+alt+super+u");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock->unlockPanelOpen(); }, 3000));

    commandOutput("xdotool type --delay 5 wrongpass");
    // Return is sent only once the whole text is in the field, so the attempt is made with exactly
    // this password.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lock->unlockPanel()->passwordField()->text() == QStringLiteral("wrongpass"); },
        3000));
    commandOutput("xdotool key Return");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return lock->unlockPanel() && lock->unlockPanel()->hint()->text() ==
                                              QStringLiteral("教师密码不正确，仍保持演示状态。");
        },
        3000));
    EXPECT_TRUE(lock->locked());
    EXPECT_EQ(emergencyUnlocks, 0);

    // Nothing clears the field here, so the password can match only if the wrong try no longer
    // stands in it: "wrongpassLecture@908" would be refused.
    commandOutput("xdotool type --delay 5 Lecture@908");
    commandOutput("xdotool key Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lock->locked(); }, 3000));
    EXPECT_EQ(emergencyUnlocks, 1);
    EXPECT_EQ(linesStartingWith(*witness, "key "), keysBefore + 1) << "the password stayed here";

    commandOutput("xdotool mousemove 260 260 key b");
    EXPECT_TRUE(witness->waitForLine("key 56", 5s)) << "the keyboard is back";
}

// A round begins and ends with the panel closed, so input lost on closing would show in the next
// round, when the combination no longer opens the panel.
TEST_F(LockOnXServer, EscapeClosesThePanelAndTheCombinationOpensItAgain) {
    auto witness = startWitness({"100", "100", "400", "300"});
    const std::uint32_t witnessId = windowIdOf(*witness);
    ASSERT_NE(witnessId, 0u);
    commandOutput("xdotool mousemove 250 250");
    lockAndWaitForInput();
    for (int round = 0; round < 3; ++round) {
        commandOutput("xdotool key ctrl+alt+super+u");
        ASSERT_TRUE(QTest::qWaitFor([&] { return lock->unlockPanelOpen(); }, 3000)) << round;
        // The panel's own keys and a click on its field keep the input where it is.
        commandOutput("xdotool type --delay 5 ab");  // "type" takes every word after it
        commandOutput("xdotool mousemove 640 400 click 1 key F1 key Escape");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !lock->unlockPanelOpen(); }, 3000)) << round;
    }
    // The witness got only pointer movement before the lock, so the totals below need no earlier
    // count: 1 key line from the marker and 0 button lines.
    commandOutput("xdotool mousemove 250 250 key a click 1");
    ASSERT_TRUE(markerReached(*witness, witnessId));
    EXPECT_EQ(linesStartingWith(*witness, "key "), 1u) << "the marker only";
    EXPECT_EQ(linesStartingWith(*witness, "button "), 0u);
    EXPECT_TRUE(lock->inputLockActive());
}

TEST_F(LockOnXServer, WaitsForAGrabAnotherProgramHolds) {
    auto menu = startWitness({"0", "0", "50", "50", "--grab-keyboard"});
    ASSERT_TRUE(menu->waitForLine("grabbed", 5s));
    // Not lockAndWaitForInput(), which would wait for a grab that cannot succeed while the menu
    // holds the keyboard.
    lock->lock(primary);
    // A key typed while the lock keeps asking still goes to the menu.
    commandOutput("xdotool key z");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return linesStartingWith(*menu, "key " + std::to_string(zKeycode)) == 1; }, 5000));
    EXPECT_FALSE(lock->inputLockActive()) << "the keyboard is still the other program's";
    menu->sendLine("close");
    ASSERT_TRUE(menu->waitForLine("released", 5s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return lock->inputLockActive(); }, 3000));
}

TEST_F(LockOnXServer, WindowsRaisedOrMappedOverTheLockAreCoveredAgain) {
    auto witness = startWitness({"100", "100", "400", "300"});
    const std::uint32_t witnessId = windowIdOf(*witness);
    ASSERT_NE(witnessId, 0u);
    QWidget reminder(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    reminder.setGeometry(500, 20, 200, 80);
    reminder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&reminder));
    int raised = 0;
    lock->onRaised = [&] {
        ++raised;
    };
    lock->allowAbove(&reminder);
    lockAndWaitForInput();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return mappedTopLevels().back() == nativeId(&reminder); }, 2000));

    commandOutput("xdotool windowraise " + std::to_string(witnessId));
    const auto raisedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(spinUntil(
        [&] {
            // The list runs from bottom to top. The raise makes it lock, reminder, witness, and
            // the wait ends once it is witness, lock, reminder again.
            const auto windows = mappedTopLevels();
            return windows.size() >= 2 && windows.back() == nativeId(&reminder) &&
                   windows[windows.size() - 2] == nativeId(lock->windows().front());
        },
        2s));
    std::cout << "raised window covered again after "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           raisedAt)
                     .count()
              << " ms\n";
    EXPECT_GE(raised, 1);

    auto notification = startWitness({"900", "600", "300", "100", "--override-redirect"});
    const std::uint32_t notificationId = windowIdOf(*notification);
    ASSERT_NE(notificationId, 0u);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto windows = mappedTopLevels();
            const auto lockAt = std::ranges::find(windows, nativeId(lock->windows().front()));
            const auto notificationAt = std::ranges::find(windows, notificationId);
            // A lower index is further down, so this says the notification lies below the lock.
            // While it is not mapped, find() gives end(), which is not less than lockAt, and the
            // wait goes on.
            return lockAt != windows.end() && notificationAt < lockAt;
        },
        2000));
}

TEST_F(LockOnXServer, ServerEscapeKeysAreGoneFromEveryKeyboardWhileLockedAndBackAfter) {
    const auto original = keyboardDumps();
    ASSERT_GE(original.size(), 3u) << "the core, XTEST and Xvfb keyboards";
    // All keyboards have to start with escape actions, or finding none while locked would prove
    // nothing.
    ASSERT_EQ(keyboardsWithEscapes(original).size(), original.size());
    lockAndWaitForInput();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return keyboardsWithEscapes(keyboardDumps()).empty(); }, 5000))
        << "still with escape actions: "
        << ::testing::PrintToString(keyboardsWithEscapes(keyboardDumps()));
    lock->unlock();
    // Whole dumps are compared, so any other change left in a keymap fails as well, not just a
    // missing escape action.
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyboardDumps() == original; }, 5000));
}

// The fixture's own lock is never locked here. A separate holder program engages the guard, so
// that it can be killed without ending the test.
TEST_F(LockOnXServer, KilledProgramLeavesEveryKeymapRestored) {
    const auto original = keyboardDumps();
    ASSERT_EQ(keyboardsWithEscapes(original).size(), original.size());
    BackgroundProcess holder(KEY_GUARD_HOLDER_PATH, {KEY_GUARD_PATH});
    ASSERT_TRUE(holder.waitForLine("engaged", 10s)) << holder.output();
    EXPECT_TRUE(keyboardsWithEscapes(keyboardDumps()).empty());

    // SIGKILL cannot be caught, so the holder runs no cleanup of its own and the keymaps must be
    // put back from outside it.
    holder.signal(SIGKILL);
    holder.waitForExit(5s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyboardDumps() == original; }, 5000));
}

TEST_F(LockOnXServer, WithoutItsGuardianTheLockStillTakesTheInput) {
    LockServices services = LockServices::linuxDesktop();
    services.keyGuard = std::make_unique<XkbServerKeyGuard>(QStringLiteral("/nonexistent/guard"));
    // Replaces the fixture's lock, which has locked nothing yet. The new one has neither password
    // nor callback, so the test calls unlock() directly.
    lock = std::make_unique<LockController>(queue, std::move(services));
    const auto original = keyboardDumps();
    lockAndWaitForInput();
    EXPECT_EQ(keyboardDumps(), original);
    lock->unlock();
    EXPECT_FALSE(lock->locked());
}

}  // namespace
}  // namespace sonorvale::student
