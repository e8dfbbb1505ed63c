/*
 * Tables the decisions of the lock screen's input filter, which for each key or pointer event says
 * pass, swallow or open the panel. The decision depends only on the arguments, including whether
 * the panel is open, so no window or event loop is needed. With the panel closed, nothing but the
 * emergency combination has an effect; with it open, typing and nearby clicks get through.
 */
#include "student/screens/lock/lock_input_filter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sonorvale::student {
namespace {

using LockInputFilter::PointerEvent;
using LockInputFilter::Verdict;

constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers alt = Qt::AltModifier;
// Qt calls the Super key Meta.
constexpr Qt::KeyboardModifiers super = Qt::MetaModifier;
// All three modifiers must be held together; the cases below leave out one at a time or add Shift.
constexpr Qt::KeyboardModifiers emergency = ctrl | alt | super;

// One keyboard event and the expected decision. A false press stands for a key release, and name
// becomes part of the test's name.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool press;
    bool panelOpen;
    Verdict verdict;
};

class LockKeyFilter : public ::testing::TestWithParam<KeyCase> {};

// Passes the row's fields straight to the filter, so each row is independent of the others and of
// their order.
TEST_P(LockKeyFilter, DecidesByKeyModifiersAndPanel) {
    const auto& c = GetParam();
    EXPECT_EQ(LockInputFilter::key(c.key, c.modifiers, c.press, c.panelOpen), c.verdict);
}

// The keypad flag is ignored when matching the emergency combination, but an added Shift breaks
// the match. The release of U is swallowed, so one press opens the panel once. With the panel
// open, Shift is allowed while Ctrl, Alt and Super turn a key into a command and swallow it: A
// passes, Ctrl+A does not. A modifier key pressed alone carries its own flag, so Key_Control with
// ctrl must still pass. Names may hold only letters, digits and underscores, as GoogleTest
// requires, and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, LockKeyFilter,
    ::testing::Values(
        // The emergency combination, panel closed or open.
        KeyCase{"EmergencyOpens", Qt::Key_U, emergency, true, false, Verdict::openPanel},
        KeyCase{"EmergencyWhileOpen", Qt::Key_U, emergency, true, true, Verdict::openPanel},
        KeyCase{"EmergencyReleaseSwallowed", Qt::Key_U, emergency, false, false, Verdict::swallow},
        KeyCase{"EmergencyWithKeypadFlag", Qt::Key_U, emergency | Qt::KeypadModifier, true, false,
                Verdict::openPanel},
        KeyCase{"EmergencyWithShiftIsNot", Qt::Key_U, emergency | shift, true, false,
                Verdict::swallow},
        KeyCase{"CtrlAltUWithoutSuper", Qt::Key_U, ctrl | alt, true, false, Verdict::swallow},
        KeyCase{"CtrlSuperUWithoutAlt", Qt::Key_U, ctrl | super, true, false, Verdict::swallow},
        KeyCase{"EmergencyModifiersOtherKey", Qt::Key_I, emergency, true, false, Verdict::swallow},
        // Panel closed: everything else is swallowed.
        KeyCase{"LetterClosed", Qt::Key_A, none, true, false, Verdict::swallow},
        KeyCase{"EscapeClosed", Qt::Key_Escape, none, true, false, Verdict::swallow},
        KeyCase{"ShiftAloneClosed", Qt::Key_Shift, shift, true, false, Verdict::swallow},
        // Panel open: what a password is typed and edited with.
        KeyCase{"Letter", Qt::Key_A, none, true, true, Verdict::pass},
        KeyCase{"LetterRelease", Qt::Key_A, none, false, true, Verdict::pass},
        KeyCase{"CapitalWithShift", Qt::Key_A, shift, true, true, Verdict::pass},
        KeyCase{"Digit", Qt::Key_7, none, true, true, Verdict::pass},
        KeyCase{"At", Qt::Key_At, shift, true, true, Verdict::pass},
        KeyCase{"Tilde", Qt::Key_AsciiTilde, shift, true, true, Verdict::pass},
        KeyCase{"Space", Qt::Key_Space, none, true, true, Verdict::pass},
        KeyCase{"LatinOne", Qt::Key_Udiaeresis, none, true, true, Verdict::pass},
        KeyCase{"Return", Qt::Key_Return, none, true, true, Verdict::pass},
        KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, true, true, Verdict::pass},
        KeyCase{"KeypadDigit", Qt::Key_5, Qt::KeypadModifier, true, true, Verdict::pass},
        KeyCase{"Tab", Qt::Key_Tab, none, true, true, Verdict::pass},
        KeyCase{"ShiftTab", Qt::Key_Backtab, shift, true, true, Verdict::pass},
        KeyCase{"Backspace", Qt::Key_Backspace, none, true, true, Verdict::pass},
        KeyCase{"Delete", Qt::Key_Delete, none, true, true, Verdict::pass},
        KeyCase{"Escape", Qt::Key_Escape, none, true, true, Verdict::pass},
        KeyCase{"ArrowLeft", Qt::Key_Left, none, true, true, Verdict::pass},
        KeyCase{"ArrowDown", Qt::Key_Down, none, true, true, Verdict::pass},
        KeyCase{"ShiftAlone", Qt::Key_Shift, shift, true, true, Verdict::pass},
        KeyCase{"ControlAlone", Qt::Key_Control, ctrl, true, true, Verdict::pass},
        KeyCase{"SuperAlone", Qt::Key_Super_L, super, true, true, Verdict::pass},
        // Panel open: no command combinations, function, navigation or media keys.
        KeyCase{"CtrlLetter", Qt::Key_A, ctrl, true, true, Verdict::swallow},
        KeyCase{"AltTab", Qt::Key_Tab, alt, true, true, Verdict::swallow},
        KeyCase{"SuperQ", Qt::Key_Q, super, true, true, Verdict::swallow},
        KeyCase{"CtrlAltDelete", Qt::Key_Delete, ctrl | alt, true, true, Verdict::swallow},
        KeyCase{"CtrlAltF1", Qt::Key_F1, ctrl | alt, true, true, Verdict::swallow},
        KeyCase{"F4", Qt::Key_F4, none, true, true, Verdict::swallow},
        KeyCase{"Home", Qt::Key_Home, none, true, true, Verdict::swallow},
        KeyCase{"End", Qt::Key_End, none, true, true, Verdict::swallow},
        KeyCase{"PageDown", Qt::Key_PageDown, none, true, true, Verdict::swallow},
        KeyCase{"VolumeUp", Qt::Key_VolumeUp, none, true, true, Verdict::swallow},
        KeyCase{"Print", Qt::Key_Print, none, true, true, Verdict::swallow},
        KeyCase{"Menu", Qt::Key_Menu, none, true, true, Verdict::swallow}),
    [](const auto& info) { return std::string(info.param.name); });

// One pointer event at a point and the expected decision. The point uses the same coordinates as
// the panel rectangle.
struct PointerCase {
    const char* name;
    PointerEvent event;
    QPoint point;
    bool panelOpen;
    Verdict verdict;
};

class LockPointerFilter : public ::testing::TestWithParam<PointerCase> {};

// The panel spans x 100…439, y 200…399.
const QRect panel(100, 200, 340, 200);

TEST_P(LockPointerFilter, ClicksOnlyNearTheOpenPanel) {
    const auto& c = GetParam();
    // A closed panel is passed as no rectangle at all, so the filter needs no separate flag for
    // it.
    const auto rect = c.panelOpen ? std::optional<QRect>(panel) : std::nullopt;
    EXPECT_EQ(LockInputFilter::pointer(c.event, c.point, rect), c.verdict);
}

// Clicks are accepted up to 8 pixels outside the panel. On the left 100 - 8 = 92 passes and 91 is
// swallowed; at the bottom 399 + 8 = 407 passes and 408 is swallowed; on the right 439 + 8 = 447
// still passes. Moves pass anywhere while the panel is open, so the pointer can travel back to it,
// but wheel and other events are swallowed even inside. With the panel closed, a press or move at
// the same inner point is swallowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, LockPointerFilter,
    ::testing::Values(
        PointerCase{"PressInside", PointerEvent::press, {200, 300}, true, Verdict::pass},
        PointerCase{"ReleaseInside", PointerEvent::release, {200, 300}, true, Verdict::pass},
        PointerCase{"DragInside", PointerEvent::drag, {120, 210}, true, Verdict::pass},
        PointerCase{"PressInMarginLeft", PointerEvent::press, {92, 300}, true, Verdict::pass},
        PointerCase{
            "PressInMarginBottomRight", PointerEvent::press, {447, 407}, true, Verdict::pass},
        PointerCase{
            "PressJustBeyondMarginLeft", PointerEvent::press, {91, 300}, true, Verdict::swallow},
        PointerCase{
            "PressJustBeyondMarginBottom", PointerEvent::press, {200, 408}, true, Verdict::swallow},
        PointerCase{"PressFarAway", PointerEvent::press, {1000, 10}, true, Verdict::swallow},
        PointerCase{"MoveAnywhereWhileOpen", PointerEvent::move, {1000, 10}, true, Verdict::pass},
        PointerCase{"WheelInside", PointerEvent::wheel, {200, 300}, true, Verdict::swallow},
        PointerCase{"OtherInside", PointerEvent::other, {200, 300}, true, Verdict::swallow},
        PointerCase{"PressClosed", PointerEvent::press, {200, 300}, false, Verdict::swallow},
        PointerCase{"MoveClosed", PointerEvent::move, {200, 300}, false, Verdict::swallow}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale::student
