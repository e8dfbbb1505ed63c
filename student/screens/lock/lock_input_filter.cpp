/*
 * Judges key and pointer events from the arguments alone and keeps no state: the caller says
 * whether the panel is open and where it lies. Rules are tried in order, and what none of them
 * lets through is swallowed.
 */
#include "student/screens/lock/lock_input_filter.hpp"

namespace sonorvale::student::LockInputFilter {
namespace {

constexpr Qt::KeyboardModifiers commandModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
            return true;
        default:
            return false;
    }
}

bool isPasswordKey(int key) {
    // Printable ASCII (space included) and the printable part of Latin-1: what a keyboard
    // layout types as characters, on the main block and on the keypad alike.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) return true;
    if (key >= Qt::Key_nobreakspace && key <= Qt::Key_ydiaeresis) return true;
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Escape:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool isEmergencyCombination(int key, Qt::KeyboardModifiers modifiers) {
    // Shift is kept in the mask so that holding it breaks the match; other bits, such as the
    // keypad's, are masked out and do not.
    const auto held = modifiers & (commandModifiers | Qt::ShiftModifier);
    return key == Qt::Key_U && held == commandModifiers;
}

Verdict key(int key, Qt::KeyboardModifiers modifiers, bool press, bool panelOpen) {
    if (isEmergencyCombination(key, modifiers))
        return press ? Verdict::openPanel : Verdict::swallow;
    if (!panelOpen) return Verdict::swallow;
    // Tested before the modifier rule, since a Ctrl event can carry the Ctrl modifier itself and
    // would be swallowed there.
    if (isModifierKey(key)) return Verdict::pass;
    // Ctrl+A stops here although A alone is a password key.
    if (modifiers & commandModifiers) return Verdict::swallow;
    return isPasswordKey(key) ? Verdict::pass : Verdict::swallow;
}

Verdict pointer(PointerEvent event, QPoint point, std::optional<QRect> panel) {
    if (!panel) return Verdict::swallow;
    switch (event) {
        case PointerEvent::move:
            return Verdict::pass;
        case PointerEvent::press:
        case PointerEvent::release:
        case PointerEvent::drag: {
            // With a margin of 8, a panel 200 wide at x = 100 covers 100 to 299 and accepts x from
            // 92 to 307, both ends included.
            const QRect grown =
                panel->adjusted(-panelMargin, -panelMargin, panelMargin, panelMargin);
            return grown.contains(point) ? Verdict::pass : Verdict::swallow;
        }
        case PointerEvent::wheel:
        case PointerEvent::other:
            return Verdict::swallow;
    }
    return Verdict::swallow;
}

}  // namespace sonorvale::student::LockInputFilter
