/*
 * Drives a LockController through key and mouse events sent to real Qt widgets, with the desktop
 * services faked and the time for blocked attempts set by hand. A typical test locks, opens the
 * password panel with the emergency combination, types into it and compares the windows, the
 * cursor and the LockRecord. The controller only reports a correct password; taking the lock down
 * is left to its owner, so locked() stays true until unlock() is called. Work posted to the main
 * queue has to be run with pump() before its effects are checked.
 */
#include "student/screens/lock/lock_controller.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "core/config/unlock_password.hpp"
#include "tests/gui/lock/fake_lock_services.hpp"
#include "tests/support/manual_main_queue.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using namespace std::chrono_literals;
using testing::LockRecord;

// Held together with U. The modifiers have to match exactly: adding Shift opens nothing.
constexpr auto emergency = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// overrideCursor() is null when no override is set, so the pointer is tested before its shape.
// Only the topmost override counts, the one on screen.
bool cursorHidden() {
    return QGuiApplication::overrideCursor() &&
           QGuiApplication::overrideCursor()->shape() == Qt::BlankCursor;
}

// Two screens of different size stand side by side, so that mixing up the windows shows in their
// geometry. The emergency callback only counts, which keeps the lock up for the checks that
// follow.
class LockControllerTest : public ::testing::Test {
  protected:
    LockControllerTest() {
        record->screens = {QRect(0, 0, 800, 600), QRect(800, 0, 640, 480)};
        lock.setUnlockPassword("Lecture@908");
        lock.onEmergencyUnlock = [this] {
            ++emergencyUnlocks;
        };
    }
    // Unlocks while the queue and the record still exist, then runs pending deleteLater() calls,
    // which would otherwise wait for an event loop that no longer runs, so windows do not spill
    // over into the next test.
    ~LockControllerTest() override {
        lock.unlock();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void pressEmergency(bool shift = false) {
        QWidget* first = lock.windows().front();
        QTest::keyClick(first, Qt::Key_U, emergency | (shift ? Qt::ShiftModifier : Qt::NoModifier));
        queue.pump();
    }
    void type(const QString& text) { QTest::keyClicks(lock.unlockPanel()->passwordField(), text); }
    // Adds to whatever the field already holds. With an empty password it only presses Return.
    void submit(const QString& password) {
        type(password);
        QTest::keyClick(lock.unlockPanel()->passwordField(), Qt::Key_Return);
        queue.pump();
    }

    // Stands still unless a test moves it, so the 30-second block can be checked to the second
    // without waiting.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::shared_ptr<LockRecord> record = std::make_shared<LockRecord>();
    sonorvale::testing::ManualMainQueue queue;
    // Declared after `record` and `queue` because its initializer uses both, and so destroyed
    // before them. The 200 ms close an idle panel in real time; the clock function is what the
    // block after wrong passwords goes by.
    LockController lock{queue, testing::fakeLockServices(record),
                        LockController::Options{200ms, [this] {
                                                    return now;
                                                }}};
    std::shared_ptr<DisplayLayer> primary = std::make_shared<DisplayLayer>(queue);
    int emergencyUnlocks = 0;
};

// The lock is taken once, asked for again and then released, and everything it took has to be
// given back.
TEST_F(LockControllerTest, CoversEveryScreenAndGivesEverythingBackAtUnlock) {
    lock.lock(primary);
    ASSERT_TRUE(lock.locked());
    ASSERT_EQ(lock.windows().size(), 2u);
    ASSERT_EQ(lock.layers().size(), 2u);
    // The layer passed in serves the first screen; the controller makes its own for the others.
    EXPECT_EQ(lock.layers()[0], primary);
    EXPECT_NE(lock.layers()[1], primary);
    for (std::size_t i = 0; i < 2; ++i) {
        LockWindow* window = lock.windows()[i];
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->geometry(), record->screens[i]);
        const auto flags = window->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(flags.testFlag(Qt::X11BypassWindowManagerHint));
        // The layer's own widget is painted in the window, filling it.
        EXPECT_EQ(lock.layers()[i]->widget()->parentWidget(), window);
        EXPECT_EQ(lock.layers()[i]->widget()->geometry(), window->rect());
        EXPECT_TRUE(window->badge()->isVisible());
        EXPECT_EQ(window->badge()->text(), QStringLiteral("正在等待教师画面…"));
        EXPECT_EQ(window->watermark()->text(),
                  QStringLiteral("澄岚课堂同屏 · 教师演示中（键鼠已锁定）"));
        EXPECT_TRUE(window->rect().contains(window->watermark()->geometry()));
        EXPECT_EQ(window->badge()->geometry().center(), window->rect().center());
    }
    EXPECT_TRUE(cursorHidden());
    // One window holds the grab for the whole desktop, so it is the first window's handle that is
    // recorded, not one for each screen.
    EXPECT_EQ(record->grabbedWindow, lock.windows().front()->windowHandle());
    EXPECT_TRUE(lock.inputLockActive());
    EXPECT_TRUE(record->keyGuardEngaged);
    ASSERT_EQ(record->inhibitReasons.size(), 1u);
    EXPECT_EQ(record->inhibitReasons[0], QStringLiteral("课堂同屏演示中"));
    EXPECT_EQ(record->keptOnTop.size(), 2u);

    lock.lock(primary);  // already up: nothing changes
    EXPECT_EQ(record->grabs, 1);
    EXPECT_EQ(record->inhibitReasons.size(), 1u);

    lock.unlock();
    EXPECT_FALSE(lock.locked());
    EXPECT_TRUE(lock.windows().empty());
    EXPECT_TRUE(lock.layers().empty());
    EXPECT_FALSE(cursorHidden());
    EXPECT_FALSE(record->grabHeld);
    EXPECT_FALSE(record->keyGuardEngaged);
    EXPECT_FALSE(record->inhibited);
    EXPECT_FALSE(record->stackingWatched);
    // Deletes the closed windows now. Had the primary layer's widget still been a child of its
    // window, it would go with it and the next check would find null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The primary layer lives on for the next screen (the presenter or the next lock).
    ASSERT_NE(primary->widget(), nullptr);
    EXPECT_EQ(primary->widget()->parentWidget(), nullptr);
}

// Lacking permission takes away the input grab and the key guard only; the covered screens, the
// hidden cursor and the held-off screen saver do not depend on it.
TEST_F(LockControllerTest, WithoutInputPermissionCoversTheScreensButTakesNoInput) {
    record->trusted = false;
    lock.lock(primary);
    EXPECT_EQ(lock.windows().size(), 2u);
    EXPECT_TRUE(cursorHidden());
    EXPECT_EQ(record->grabs, 0);
    EXPECT_FALSE(lock.inputLockActive());
    EXPECT_EQ(record->keyGuardEngages, 0);
    EXPECT_TRUE(record->inhibited);
    // The emergency combination still reaches the lock window.
    pressEmergency();
    EXPECT_TRUE(lock.unlockPanelOpen());
}

// A compositor's shortcuts inhibition whose answers the test gives.
struct AnsweredInhibition : ShortcutsInhibition {
    QWindow* window = nullptr;
    // Ties an answer to the one window it was asked for.
    bool covers(QWindow* shown) const override { return shown == window; }
    using ShortcutsInhibition::change;
};

// Input counts as locked until some window is refused, and again only when no refusal is left.
TEST_F(LockControllerTest, AWaylandDesktopRefusingAnyWindowItsShortcutsLeavesInputUnlocked) {
    // A Wayland session: no grabs, the compositor's shortcuts asked for on every window.
    std::vector<AnsweredInhibition*> inhibitions;
    LockServices services = testing::fakeLockServices(record);
    // A missing grab service is how the controller is told that this desktop has no grabs.
    services.inputGrab.reset();
    services.inhibitShortcuts = [&](QWindow* window) {
        auto inhibition = std::make_unique<AnsweredInhibition>();
        inhibition->window = window;
        // The controller owns the inhibition; the raw pointer is kept so the test can answer for
        // it, and is not used after unlock().
        inhibitions.push_back(inhibition.get());
        return inhibition;
    };
    LockController wayland(queue, std::move(services));
    int changes = 0;
    wayland.onInputLockChanged = [&] {
        ++changes;
    };
    wayland.lock(nullptr);
    ASSERT_EQ(inhibitions.size(), 2u);
    EXPECT_TRUE(wayland.inputLocked()) << "asked for, not yet answered";

    using State = ShortcutsInhibition::State;
    // Which window gets which answer, the input state expected afterwards, and the number of
    // change reports so far.
    struct Step {
        std::size_t window;
        State answer;
        bool locked;
        int changes;
    };
    // The refusal for window 1 unlocks input and is the first report. Window 0 refused as well
    // changes nothing, and neither does its consent while window 1 still refuses. Only when window
    // 1 agrees is input locked again, the second report; the last refusal makes the third.
    const Step steps[] = {
        {0, State::active, true, 0},    {1, State::active, true, 0},
        {1, State::inactive, false, 1}, {0, State::inactive, false, 1},
        {0, State::active, false, 1},   {1, State::active, true, 2},
        {0, State::inactive, false, 3},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        inhibitions[step.window]->change(step.answer);
        EXPECT_EQ(wayland.inputLocked(), step.locked);
        EXPECT_EQ(wayland.inputLockActive(), step.locked);
        EXPECT_EQ(changes, step.changes);
        for (LockWindow* window : wayland.windows())
            EXPECT_EQ(window->watermark()->text(),
                      step.locked ? QStringLiteral("澄岚课堂同屏 · 教师演示中（键鼠已锁定）")
                                  : QStringLiteral("澄岚课堂同屏 · 教师演示中（键鼠未锁定）"));
    }
    wayland.unlock();
    // The last step left input unlocked, so going back to the initial state is itself a change and
    // makes the fourth report.
    EXPECT_TRUE(wayland.inputLocked()) << "a new lock asks again";
    EXPECT_EQ(changes, 4);
}

TEST_F(LockControllerTest, BadgesShowTheStatusUntilHidden) {
    lock.lock(primary);
    // The new text has another width, so each badge has to be centred again, which the loop
    // checks.
    lock.showStatus(QStringLiteral("连接中断 · 3 秒后自动解锁"));
    for (LockWindow* window : lock.windows()) {
        EXPECT_EQ(window->badge()->text(), QStringLiteral("连接中断 · 3 秒后自动解锁"));
        EXPECT_TRUE(window->badge()->isVisible());
        EXPECT_EQ(window->badge()->geometry().center(), window->rect().center());
    }
    lock.hideStatus();
    for (LockWindow* window : lock.windows()) EXPECT_FALSE(window->badge()->isVisible());
}

TEST_F(LockControllerTest, EmergencyCombinationOpensThePanelAndTheRightPasswordUnlocksOnce) {
    QLineEdit probe;  // another window of the program
    probe.show();
    lock.lock(primary);
    // Sent straight to the widget, past the fake grab, which stops nothing. The keys have to be
    // dropped inside the program itself.
    QTest::keyClicks(&probe, QStringLiteral("abc"));
    EXPECT_EQ(probe.text(), QString()) << "keys reach nothing while locked";

    pressEmergency(/*shift=*/true);
    EXPECT_FALSE(lock.unlockPanelOpen()) << "Shift makes it another combination";
    pressEmergency();
    ASSERT_TRUE(lock.unlockPanelOpen());
    UnlockPanel* panel = lock.unlockPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWidget(), lock.windows().front());
    EXPECT_EQ(panel->geometry().center(), lock.windows().front()->rect().center());
    EXPECT_EQ(panel->width(), 340);
    EXPECT_FALSE(cursorHidden()) << "the cursor shows while the panel is open";
    EXPECT_EQ(panel->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(panel->passwordField()->placeholderText(), QStringLiteral("输入教师解锁密码"));

    // A wrong password leaves the panel open with an empty field. The emptying matters, because
    // the next submit() types into the same field and would otherwise add to the wrong text.
    submit(QStringLiteral("wrong-one"));
    EXPECT_EQ(emergencyUnlocks, 0);
    ASSERT_TRUE(lock.unlockPanelOpen());
    EXPECT_EQ(panel->hint()->text(), QStringLiteral("教师密码不正确，仍保持演示状态。"));
    EXPECT_TRUE(panel->hint()->styleSheet().contains(QStringLiteral("rgb(224, 49, 43)")));
    EXPECT_EQ(panel->passwordField()->text(), QString());
    EXPECT_TRUE(lock.locked());

    submit(QStringLiteral("Lecture@908"));
    EXPECT_EQ(emergencyUnlocks, 1);
    EXPECT_FALSE(lock.unlockPanelOpen());
    EXPECT_TRUE(lock.locked()) << "the application releases the lock";
}

// The configured value is a digest here, not the password itself, and the typed text still has to
// match it, Chinese characters included.
TEST_F(LockControllerTest, DigestConfiguredPasswordUnlocks) {
    lock.setUnlockPassword(UnlockPassword::hash("教师 pass"));
    lock.lock(primary);
    pressEmergency();
    ASSERT_TRUE(lock.unlockPanel());
    lock.unlockPanel()->passwordField()->setText(QStringLiteral("教师 pass"));
    // The text is already in the field, so this only presses Return.
    submit(QString());
    EXPECT_EQ(emergencyUnlocks, 1);
}

// While the panel is open the controller filters all input: characters and Backspace go through,
// other keys and distant clicks do not.
TEST_F(LockControllerTest, PanelTakesOnlyPasswordKeysAndClicksNearIt) {
    lock.lock(primary);
    pressEmergency();
    ASSERT_TRUE(lock.unlockPanelOpen());
    QLineEdit* field = lock.unlockPanel()->passwordField();
    type(QStringLiteral("Ab1@"));
    QTest::keyClick(field, Qt::Key_F5);
    QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Home);
    // Shows that Home was dropped: had it moved the cursor, the letter would stand in front, as in
    // "zAb1@".
    QTest::keyClick(field, Qt::Key_Z);
    EXPECT_EQ(field->text(), QStringLiteral("Ab1@z")) << "F5, Ctrl+B and Home are swallowed";
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("Ab1@"));

    // A click far from the panel is swallowed; one on "返回" closes the panel.
    QPushButton* cancel = lock.unlockPanel()->cancelButton();
    bool clicked = false;
    // Tells a click that really reached the button from a panel that closed for some other reason.
    QObject::connect(cancel, &QPushButton::clicked, [&] { clicked = true; });
    // The panel is 340 wide and centred in an 800 wide window, so it starts at x = 230, far from
    // this corner.
    QTest::mouseClick(lock.windows().front(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(lock.unlockPanelOpen());
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(lock.unlockPanelOpen());
    EXPECT_TRUE(cursorHidden());
    EXPECT_TRUE(lock.locked());
}

// The password is typed in two parts into two other windows, "Lec" and "ture@908", and has to
// arrive whole and in order in the panel's field.
TEST_F(LockControllerTest, KeysThatReachAnotherWindowWhileThePanelIsOpenGoToItsField) {
    QLineEdit probe;  // another window of the program
    probe.show();
    lock.lock(primary);
    pressEmergency();
    ASSERT_TRUE(lock.unlockPanelOpen());
    QTest::keyClicks(lock.windows().back(), QStringLiteral("Lec"));  // the other screen's
    QTest::keyClicks(&probe, QStringLiteral("ture@908"));
    EXPECT_EQ(probe.text(), QString());
    EXPECT_EQ(lock.unlockPanel()->passwordField()->text(), QStringLiteral("Lecture@908"));
    // Return is passed on like the characters. The queue is not pumped afterwards, so the unlock
    // has to be reported without it.
    QTest::keyClick(lock.windows().back(), Qt::Key_Return);
    EXPECT_EQ(emergencyUnlocks, 1);
}

TEST_F(LockControllerTest, EscapeAndTheTimeoutCloseThePanel) {
    lock.lock(primary);
    pressEmergency();
    ASSERT_TRUE(lock.unlockPanelOpen());
    QTest::keyClick(lock.unlockPanel()->passwordField(), Qt::Key_Escape);
    EXPECT_FALSE(lock.unlockPanelOpen());
    EXPECT_TRUE(cursorHidden());

    pressEmergency();
    ASSERT_TRUE(lock.unlockPanelOpen());
    EXPECT_FALSE(cursorHidden());
    // The options shorten the 30 seconds to 200 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lock.unlockPanelOpen(); }, 3000));
    EXPECT_TRUE(cursorHidden());
    EXPECT_TRUE(lock.locked());
}

// The open panel has already brought the cursor back, so unlocking must neither hide it again nor
// leave an override behind.
TEST_F(LockControllerTest, UnlockWhilePanelIsOpenRemovesItAndShowsTheCursor) {
    lock.lock(primary);
    pressEmergency();
    ASSERT_TRUE(lock.unlockPanelOpen());
    lock.unlock();
    EXPECT_FALSE(lock.unlockPanelOpen());
    EXPECT_FALSE(cursorHidden());
}

TEST_F(LockControllerTest, FiveWrongPasswordsCloseThePanelForThirtySeconds) {
    lock.lock(primary);
    // With the badges hidden, the message about too many attempts has to bring them back by
    // itself.
    lock.hideStatus();  // the picture is on screen
    pressEmergency();
    // The panel must still be open before each of the five attempts, i = 0 to 4, so it is the
    // fifth failure and no earlier one that closes it.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(lock.unlockPanelOpen()) << i;
        submit(QStringLiteral("guess%1").arg(i));
    }
    EXPECT_FALSE(lock.unlockPanelOpen());
    for (LockWindow* window : lock.windows()) {
        EXPECT_TRUE(window->badge()->isVisible());
        EXPECT_EQ(window->badge()->text(), QStringLiteral("错误次数过多，请 30 秒后再试。"));
    }
    EXPECT_TRUE(cursorHidden());
    // One second short of the limit the combination is still ignored; with the second added below,
    // at exactly 30, the panel opens again.
    now += 29s;
    pressEmergency();
    EXPECT_FALSE(lock.unlockPanelOpen());

    now += 1s;
    pressEmergency();
    ASSERT_TRUE(lock.unlockPanelOpen());
    // The badges were hidden before the block, so they go back to hidden and not to the waiting
    // text.
    for (LockWindow* window : lock.windows()) EXPECT_FALSE(window->badge()->isVisible());
    submit(QStringLiteral("Lecture@908"));
    EXPECT_EQ(emergencyUnlocks, 1);
    for (LockWindow* window : lock.windows()) EXPECT_FALSE(window->badge()->isVisible());
}

// The clock is not moved here, so it is unlock() and not the passing of time that lifts the block.
TEST_F(LockControllerTest, TheEndOfTheLockEndsTheBlock) {
    lock.lock(primary);
    pressEmergency();
    for (int i = 0; i < 5; ++i) submit(QStringLiteral("guess"));
    ASSERT_TRUE(lock.attempts().blocked());
    lock.unlock();
    lock.lock(primary);
    // The new lock starts with the waiting text, not with the message left from the block.
    EXPECT_EQ(lock.windows().front()->badge()->text(), QStringLiteral("正在等待教师画面…"));
    pressEmergency();
    EXPECT_TRUE(lock.unlockPanelOpen());
}

// The controller rereads the screens when screensChanged() is called. Windows are added, removed
// or resized to match, and new layers are reported only when the set of layers differs.
TEST_F(LockControllerTest, ScreensComingAndGoingRebuildTheWindowsAndReportNewLayers) {
    std::vector<std::vector<std::shared_ptr<DisplayLayer>>> reported;
    lock.onLayersChanged = [&](const auto& layers) {
        reported.push_back(layers);
    };
    lock.lock(primary);
    LockWindow* first = lock.windows().front();
    pressEmergency();

    // Down from two screens to one, which also has a new size. The first window is kept and
    // resized, because it carries the grab and the open panel.
    record->screens = {QRect(0, 0, 1024, 768)};
    lock.screensChanged();
    ASSERT_EQ(reported.size(), 1u);
    ASSERT_EQ(reported[0].size(), 1u);
    EXPECT_EQ(reported[0][0], primary);
    ASSERT_EQ(lock.windows().size(), 1u);
    EXPECT_EQ(lock.windows().front(), first) << "the window with the grabs stays";
    EXPECT_EQ(first->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_TRUE(lock.unlockPanelOpen());
    EXPECT_EQ(lock.unlockPanel()->geometry().center(), first->rect().center());

    // Up to three screens: the two new windows need the waiting badge, and all three have to be
    // passed on to be kept on top.
    record->screens = {QRect(0, 0, 1024, 768), QRect(1024, 0, 800, 600), QRect(0, 768, 800, 600)};
    lock.screensChanged();
    ASSERT_EQ(reported.size(), 2u);
    ASSERT_EQ(reported[1].size(), 3u);
    EXPECT_EQ(reported[1][0], primary);
    EXPECT_EQ(lock.windows().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lock.windows()[i]->geometry(), record->screens[i]);
        EXPECT_TRUE(lock.windows()[i]->isVisible());
        EXPECT_EQ(lock.windows()[i]->badge()->text(), QStringLiteral("正在等待教师画面…"));
    }
    EXPECT_EQ(record->keptOnTop.size(), 3u);

    // A resolution change alone keeps the layers.
    record->screens[1] = QRect(1024, 0, 1280, 720);
    lock.screensChanged();
    // Still the two earlier reports, so whoever draws into the layers is not made to start over.
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_EQ(lock.windows()[1]->geometry(), QRect(1024, 0, 1280, 720));
}

TEST_F(LockControllerTest, RestackingIsReportedForWindowsKeptAboveTheLock) {
    QWidget reminder;
    // Shown before the lock, because windowHandle() is null until the native window has been
    // created.
    reminder.show();
    int raised = 0;
    lock.onRaised = [&] {
        ++raised;
    };
    lock.allowAbove(&reminder);
    lock.lock(primary);
    ASSERT_EQ(record->allowedAbove.size(), 1u);
    EXPECT_EQ(record->allowedAbove[0], reminder.windowHandle());
    // Plays the part of the desktop reporting a new stacking order, which the controller has to
    // pass on through onRaised.
    record->stacking->onRestacked();
    EXPECT_EQ(raised, 1);
}

TEST_F(LockControllerTest, SnapshotWritesTheWaitingBadgeAndThePanel) {
    sonorvale::testing::TempDir dir;
    // Takes the lock itself, without a lock() call before it, and has to leave nothing behind, as
    // the last three checks show.
    lock.snapshotForTest(QString::fromStdString(dir.path().string()));
    const QImage waiting(QString::fromStdString((dir / "lock_waiting.png").string()));
    const QImage panel(QString::fromStdString((dir / "lock_unlock_panel.png").string()));
    ASSERT_FALSE(waiting.isNull());
    ASSERT_FALSE(panel.isNull());
    // The size of the first screen alone, not of both side by side.
    EXPECT_EQ(waiting.size(), QSize(800, 600));
    // Black around, the badge's dark blue in the middle (above its text), the panel's
    // white there instead.
    EXPECT_EQ(waiting.pixelColor(10, 10), QColor(Qt::black));
    // 24 pixels above the centre, which misses the text and meets only the badge's background.
    const QColor badge = waiting.pixelColor(400, 300 - 24);
    EXPECT_LT(badge.red(), 40);
    EXPECT_GT(badge.blue(), 50);
    // The point (250, 240) lies 20 pixels inside the panel, whose left edge is at 400 - 170 = 230,
    // and away from its middle.
    EXPECT_EQ(panel.pixelColor(400 - 150, 300 - 60), QColor(Qt::white));
    EXPECT_FALSE(lock.locked());
    EXPECT_TRUE(lock.windows().empty());
    EXPECT_FALSE(cursorHidden());
}

}  // namespace
}  // namespace sonorvale::student
