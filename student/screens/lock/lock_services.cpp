#include "student/screens/lock/lock_services.hpp"

#include <QGuiApplication>
#include <QScreen>

#include "student/platform/input_lock.hpp"
#include "student/platform/keyboard_shortcuts_inhibition.hpp"
#include "student/platform/wayland_registry.hpp"

namespace sonorvale::student {

LockServices LockServices::linuxDesktop() {
    LockServices services;
    // On Wayland the lock windows themselves hold what the compositor allows (full screen,
    // its shortcuts inhibited); X11 grabs, key maps and stacking are XWayland's there and
    // would reach only the X clients.
    if (!WaylandRegistry::qtRunsOnWayland()) {
        services.inputGrab = std::make_unique<X11InputGrab>();
        services.keyGuard = std::make_unique<XkbServerKeyGuard>();
        services.stacking = std::make_unique<X11StackingWatch>();
    } else {
        services.inhibitShortcuts = [](QWindow* window) -> std::unique_ptr<ShortcutsInhibition> {
            return KeyboardShortcutsInhibition::forWindow(window);
        };
    }
    services.screenSaver = std::make_unique<DesktopScreenSaverInhibitor>();
    services.inputControlTrusted = [] {
        return InputLock::forSession()->isTrusted();
    };
    services.screens = [] {
        std::vector<QRect> geometries;
        QScreen* primary = QGuiApplication::primaryScreen();
        if (primary) geometries.push_back(primary->geometry());
        for (QScreen* screen : QGuiApplication::screens())
            if (screen != primary) geometries.push_back(screen->geometry());
        return geometries;
    };
    return services;
}

}  // namespace sonorvale::student
