#pragma once
// Asks a Wayland compositor to hand its own key bindings (Alt+Tab, Super, workspace keys) to
// one window of this program while that window has the keyboard focus, on Qt's own Wayland
// connection, and follows the compositor's answers. The compositor ends it when the
// program's connection ends, however it ends.

#include <QWindow>
#include <memory>

#include "student/platform/shortcuts_inhibition.hpp"

struct wl_surface;
struct zwp_keyboard_shortcuts_inhibitor_v1;

namespace sonorvale::student {

// Main thread only.
class KeyboardShortcutsInhibition : public ShortcutsInhibition {
  public:
    // The inhibition for `window` (shown, so that it has a surface); null when Qt does not run
    // on Wayland, the compositor lacks the protocol, or the window has no surface.
    static std::unique_ptr<KeyboardShortcutsInhibition> forWindow(QWindow* window);
    ~KeyboardShortcutsInhibition() override;
    KeyboardShortcutsInhibition(const KeyboardShortcutsInhibition&) = delete;
    KeyboardShortcutsInhibition& operator=(const KeyboardShortcutsInhibition&) = delete;

    bool covers(QWindow* window) const override;

  private:
    KeyboardShortcutsInhibition(wl_surface* surface,
                                zwp_keyboard_shortcuts_inhibitor_v1* inhibitor);
    static void activated(void* data, zwp_keyboard_shortcuts_inhibitor_v1*);
    static void deactivated(void* data, zwp_keyboard_shortcuts_inhibitor_v1*);

    wl_surface* surface_;
    zwp_keyboard_shortcuts_inhibitor_v1* inhibitor_;
};

}  // namespace sonorvale::student
