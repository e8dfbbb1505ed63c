#pragma once
// What the presentation lock does with each key and pointer event that reaches it: swallow
// it, let it through to the unlock panel, or open the panel (the emergency combination).

#include <QPoint>
#include <QRect>
#include <Qt>
#include <optional>

namespace sonorvale::student::LockInputFilter {

enum class Verdict {
    swallow,    // the event is dropped
    pass,       // the event goes on to the unlock panel
    openPanel,  // the emergency combination: dropped, and the unlock panel opens
};

// Ctrl+Alt+Super+U without Shift. Super is the Meta modifier in Qt's terms on X11.
bool isEmergencyCombination(int key, Qt::KeyboardModifiers modifiers);

// A key press (`press` true) or release. The emergency combination opens the panel whether or
// not it is open; everything else is swallowed unless the panel is open and the key is one a
// password is typed and edited with: printable characters, Return, Enter, Tab, Space,
// Backspace, Delete, Escape, the keypad and the arrows, none of them with Ctrl, Alt or Super
// held. Modifier keys on their own pass, so Shift reaches the field for capitals.
Verdict key(int key, Qt::KeyboardModifiers modifiers, bool press, bool panelOpen);

enum class PointerEvent { press, release, drag, move, wheel, other };

// Button presses, releases and drags pass only inside the open panel's rectangle grown by
// `panelMargin` on every side; plain moves pass while the panel is open; wheel and the rest
// are always swallowed. `panel` and `point` are in the same (global) coordinates.
Verdict pointer(PointerEvent event, QPoint point, std::optional<QRect> panel);

inline constexpr int panelMargin = 8;

}  // namespace sonorvale::student::LockInputFilter
