#pragma once
// What the presentation lock does outside its own windows, one seam per concern, so that
// tests hand it fakes: input grabs, the X server's escape keys, keeping the display awake,
// staying above other windows, and the screens to cover.

#include <QRect>
#include <functional>
#include <memory>
#include <vector>

#include "student/platform/input_grab.hpp"
#include "student/platform/screen_saver_inhibitor.hpp"
#include "student/platform/server_key_guard.hpp"
#include "student/platform/shortcuts_inhibition.hpp"
#include "student/platform/stacking_watch.hpp"

namespace sonorvale::student {

struct LockServices {
    std::unique_ptr<InputGrab> inputGrab;
    std::unique_ptr<ServerKeyGuard> keyGuard;
    std::unique_ptr<ScreenSaverInhibitor> screenSaver;
    std::unique_ptr<StackingWatch> stacking;
    // Whether keyboard and mouse may be locked in this session (InputLock::isTrusted):
    // without it the lock covers the screens but takes no grabs.
    std::function<bool()> inputControlTrusted;
    // Asks a Wayland compositor for its own key bindings on each lock window while it shows;
    // empty elsewhere.
    ShortcutsInhibition::Factory inhibitShortcuts;
    // The screens to cover, in global coordinates, the primary one first.
    std::function<std::vector<QRect>()> screens;

    // The real services of an X11 desktop; the screens are Qt's screen list.
    static LockServices linuxDesktop();
};

}  // namespace sonorvale::student
