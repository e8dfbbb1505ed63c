/*
 * Drives the three-second reminder card with a clock moved by hand. A test shows a message,
 * advances the clock, calls tick() and then reads the card, the model and the window's visibility.
 * Moving the clock changes nothing by itself; the controller takes in the new time at the tick.
 * Other tests check where the window stands on different screens, how long messages wrap, and
 * which keys and buttons close it early.
 */
#include "student/screens/cards/reminder_controller.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "student/screens/cards/countdown_bar.hpp"
#include "student/screens/cards/reminder_card.hpp"
#include "student/screens/cards/reminder_window.hpp"
#include "student/screens/style/tolma_button.hpp"
#include "student/screens/style/wrapping_label.hpp"
#include "tests/gui/screens/fake_card_clock.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::FakeCardClock;

const QRect laptopArea{0, 0, 1440, 900};

// The clock and the area are declared before the controller because it is built from both. The
// lambda reads the area when called, so a test can change or clear it before showing a reminder.
class ReminderControllerTest : public ::testing::Test {
  protected:
    FakeCardClock time;
    std::optional<QRect> area = laptopArea;
    ReminderController reminder{time.clock(), [this] {
                                    return area;
                                }};
};

// What the card must show at one moment; fraction is the share of the three seconds still left.
struct CountdownStep {
    double at;  // seconds after the reminder was shown
    bool showing;
    QString counter;
    double fraction;
};

TEST_F(ReminderControllerTest, CountsDownForThreeSecondsThenCloses) {
    reminder.show(QStringLiteral("请看黑板"));
    ASSERT_NE(reminder.window(), nullptr);
    ReminderCard& card = reminder.window()->card();
    EXPECT_TRUE(reminder.window()->isVisible());
    EXPECT_EQ(card.counterText(), QStringLiteral("3 秒"));
    EXPECT_DOUBLE_EQ(card.bar().fraction(), 1.0);

    // Seconds are rounded up: at 1.2 there are 1.8 s left, so the counter says 2 and the bar
    // stands at 1.8 / 3 = 0.6. At exactly 1.0 the 2.0 s left already read 2. The closing tick at
    // 3.0 leaves the card as it was at 2.95.
    const std::vector<CountdownStep> steps{
        {0.05, true, QStringLiteral("3 秒"), 2.95 / 3},
        {1.0, true, QStringLiteral("2 秒"), 2.0 / 3},
        {1.2, true, QStringLiteral("2 秒"), 0.6},
        {2.0, true, QStringLiteral("1 秒"), 1.0 / 3},
        {2.95, true, QStringLiteral("1 秒"), 0.05 / 3},
        {3.0, false, QStringLiteral("1 秒"), 0.05 / 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        time.advanceTo(step.at);
        reminder.tick();
        EXPECT_EQ(reminder.isShowing(), step.showing);
        // Expects the window to hide within the tick itself, which holds without a compositor;
        // with one, it first fades out and stays visible for a moment.
        EXPECT_EQ(reminder.window()->isVisible(), step.showing);
        EXPECT_EQ(card.counterText(), step.counter);
        // The last steps carry thirds, so they are compared with a tolerance.
        EXPECT_NEAR(card.bar().fraction(), step.fraction, 1e-9);
        // The fill shrinks with the time but stays visible.
        EXPECT_NEAR(card.bar().fillWidth(), std::max(6.0, card.bar().width() * step.fraction),
                    1e-6);
    }
}

TEST_F(ReminderControllerTest, SecondReminderReplacesTheTextAndRestartsTheTime) {
    reminder.show(QStringLiteral("请看黑板"));
    time.advanceTo(2.0);
    reminder.tick();
    // Shown at 2.0, the second text runs until 5.0. At 4.9 there is 0.1 s left, which still counts
    // as 1; the first reminder's end at 3.0 no longer matters.
    reminder.show(QStringLiteral("先停一下手头操作"));
    ReminderCard& card = reminder.window()->card();
    EXPECT_EQ(card.messageText(), QStringLiteral("先停一下手头操作"));
    EXPECT_EQ(card.counterText(), QStringLiteral("3 秒"));
    EXPECT_DOUBLE_EQ(card.bar().fraction(), 1.0);

    time.advanceTo(4.9);
    reminder.tick();
    EXPECT_TRUE(reminder.isShowing());
    EXPECT_EQ(card.counterText(), QStringLiteral("1 秒"));
    time.advanceTo(5.0);
    reminder.tick();
    EXPECT_FALSE(reminder.isShowing());
    EXPECT_FALSE(reminder.window()->isVisible());
}

TEST_F(ReminderControllerTest, ReminderAfterTheLastOneClosedIsShownAgain) {
    reminder.show(QStringLiteral("一"));
    time.advanceTo(3.5);
    reminder.tick();
    ASSERT_FALSE(reminder.window()->isVisible());
    // The new period starts at 3.5 and ends at 6.5, so at 6.0 half a second is left and rounds up
    // to 1.
    reminder.show(QStringLiteral("二"));
    EXPECT_TRUE(reminder.window()->isVisible());
    time.advanceTo(6.0);
    reminder.tick();
    EXPECT_TRUE(reminder.isShowing());
    EXPECT_EQ(reminder.model().secondsLeft, 1);
}

// An area in screen coordinates and the corner expected for a card 568 pixels wide.
struct PlacementCase {
    const char* name;
    QRect area;
    QPoint topLeft;
};

class ReminderPlacement : public ::testing::TestWithParam<PlacementCase> {};

// Left is the area's left plus half the spare width; top is the area's top plus 14 % of its
// height, rounded, but at least 80. For the second screen that is 1920 + (1280 - 568) / 2 = 2276
// and 0.14 × 1024 = 143.
TEST_P(ReminderPlacement, CentredWithTheTopBelowTheAreaTop) {
    FakeCardClock time;
    const QRect area = GetParam().area;
    ReminderController reminder(time.clock(), [area] { return area; });
    reminder.show(QStringLiteral("请看黑板"));
    const QRect frame = reminder.window()->geometry();
    EXPECT_EQ(frame.width(), 568);
    EXPECT_EQ(frame.topLeft(), GetParam().topLeft);
    // The static calculation must agree with where the window really went, given the height the
    // card took for its text.
    EXPECT_EQ(ReminderController::placement(area, frame.size()), GetParam().topLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReminderPlacement,
    ::testing::Values(PlacementCase{"Laptop", {0, 0, 1440, 900}, {436, 126}},
                      // 14 % of 400 would be 56: the top stays at 80.
                      PlacementCase{"Short", {0, 0, 800, 400}, {116, 80}},
                      PlacementCase{"BelowAPanel", {0, 27, 1920, 1053}, {676, 27 + 147}},
                      PlacementCase{"SecondScreenOrigin", {1920, 0, 1280, 1024}, {2276, 143}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReminderControllerTest, WithoutAScreenUsesTheFallbackArea) {
    // An empty area means that no screen is known; the card then lands where it would on a 1440 ×
    // 900 screen.
    area.reset();
    reminder.show(QStringLiteral("请看黑板"));
    EXPECT_EQ(reminder.window()->pos(), QPoint(436, 126));
}

TEST_F(ReminderControllerTest, LongMessagesWrapWithinTheCardWidth) {
    const std::vector<QString> messages{
        QStringLiteral("请在下课前把今天实验的接线照片、测量数据和遇到的问题整理好，"
                       "上传到课程平台的作业区，并检查文件名是否包含学号和姓名，谢谢大家配合"),
        QStringLiteral("https://classroom.sonorvale.example/materials/esp32/week07/"
                       "oled_and_ultrasonic_wiring"),
    };
    // A one-character message gives the height of a single line, against which the wrapped ones
    // are compared.
    reminder.show(QStringLiteral("短"));
    const int oneLine = reminder.window()->height();
    for (const auto& message : messages) {
        SCOPED_TRACE(message.toStdString());
        reminder.show(message);
        ReminderCard& card = reminder.window()->card();
        const WrappingLabel& label = card.messageLabel();
        EXPECT_LE(label.width(), ReminderCard::messageMaxWidth);
        EXPECT_EQ(reminder.window()->width(), 568);
        EXPECT_GT(reminder.window()->height(), oneLine);
        // The label must be at least as high as its text needs at this width, or the last lines
        // would be cut off.
        EXPECT_GE(label.height(), label.heightForWidth(label.width()));
    }
}

// A key and whether pressing it must close the reminder.
struct KeyCase {
    const char* name;
    int key;
    bool closes;
};

class ReminderKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ReminderKeys, EscapeReturnAndSpaceClose) {
    FakeCardClock time;
    ReminderController reminder(time.clock(), [] { return laptopArea; });
    reminder.show(QStringLiteral("请看黑板"));
    QKeyEvent press(QEvent::KeyPress, GetParam().key, Qt::NoModifier);
    // The press is sent straight to the window, so the result does not depend on which window has
    // the keyboard.
    QApplication::sendEvent(reminder.window(), &press);
    EXPECT_EQ(reminder.isShowing(), !GetParam().closes);
    EXPECT_EQ(reminder.window()->isVisible(), !GetParam().closes);
}

// Return and Enter are separate cases because Qt gives the keypad's key its own code. Tab and a
// letter stand for keys that must leave the card open.
INSTANTIATE_TEST_SUITE_P(Cases, ReminderKeys,
                         ::testing::Values(KeyCase{"Escape", Qt::Key_Escape, true},
                                           KeyCase{"Return", Qt::Key_Return, true},
                                           KeyCase{"Enter", Qt::Key_Enter, true},
                                           KeyCase{"Space", Qt::Key_Space, true},
                                           KeyCase{"Letter", Qt::Key_A, false},
                                           KeyCase{"Tab", Qt::Key_Tab, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReminderControllerTest, TheButtonCloses) {
    reminder.show(QStringLiteral("请看黑板"));
    TolmaButton* button = reminder.window()->card().dismissButton();
    EXPECT_EQ(button->text(), QStringLiteral("知道了"));
    // click() runs the handler before it returns, so the checks can follow without processing
    // events.
    button->click();
    EXPECT_FALSE(reminder.isShowing());
    EXPECT_FALSE(reminder.window()->isVisible());
    // Ticks after an early close change nothing.
    time.advanceTo(1.0);
    // At 1.0 the original three seconds would still be running, so a countdown left over from
    // before the click could show here.
    reminder.tick();
    EXPECT_FALSE(reminder.window()->isVisible());
}

}  // namespace
}  // namespace sonorvale::student
