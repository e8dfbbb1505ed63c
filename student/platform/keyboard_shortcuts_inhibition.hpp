#pragma once
// Asks a Wayland compositor to hand its own key bindings (Alt+Tab, Super, workspace keys) to
// one window of this program while that window has the keyboard focus, on Qt's own Wayland
// connection. The compositor ends it when the program's connection ends, however it ends.

#include <QWindow>
#include <memory>

struct wl_surface;
struct zwp_keyboard_shortcuts_inhibitor_v1;

namespace sonorvale::student {

// Main thread only.
class KeyboardShortcutsInhibition {
  public:
    // The inhibition for `window` (shown, so that it has a surface); null when Qt does not run
    // on Wayland, the compositor lacks the protocol, or the window has no surface.
    static std::unique_ptr<KeyboardShortcutsInhibition> forWindow(QWindow* window);
    ~KeyboardShortcutsInhibition();
    KeyboardShortcutsInhibition(const KeyboardShortcutsInhibition&) = delete;
    KeyboardShortcutsInhibition& operator=(const KeyboardShortcutsInhibition&) = delete;

    // Whether it is still the one for `window`'s surface (Qt makes a new surface when a
    // window is hidden and shown again).
    bool covers(QWindow* window) const;

  private:
    KeyboardShortcutsInhibition(wl_surface* surface,
                                zwp_keyboard_shortcuts_inhibitor_v1* inhibitor);

    wl_surface* surface_;
    zwp_keyboard_shortcuts_inhibitor_v1* inhibitor_;
};

}  // namespace sonorvale::student
