#include "student/platform/keyboard_shortcuts_inhibition.hpp"

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <QGuiApplication>
#include <cstring>

#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"
#include "student/platform/log_categories.hpp"
#include "student/platform/wayland_registry.hpp"

namespace sonorvale::student {

namespace {

QPlatformNativeInterface* nativeInterface() {
    if (!qGuiApp || !WaylandRegistry::qtRunsOnWayland()) return nullptr;
    return QGuiApplication::platformNativeInterface();
}

// The compositor's inhibitor manager and its first seat, bound once on Qt's connection (a
// compositor without input devices may have no seat at all). Their proxies live on an event
// queue of their own, so that binding never dispatches Qt's events; the seat's events are
// not needed and stay on that queue. Kept until the process ends: Qt's connection may go
// before any static destructor would run.
struct Manager {
    wl_display* display = nullptr;
    zwp_keyboard_shortcuts_inhibit_manager_v1* manager = nullptr;
    wl_seat* seat = nullptr;
};

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
    auto* found = static_cast<Manager*>(data);
    if (!found->manager &&
        std::strcmp(interface, zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name) == 0) {
        found->manager = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(wl_registry_bind(
            registry, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
    } else if (!found->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        found->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

void removed(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener listener{announced, removed};

Manager bind(wl_display* display) {
    Manager bound{display, nullptr, nullptr};
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry, &listener, &bound);
    if (wl_display_roundtrip_queue(display, queue) < 0)
        qCWarning(lcScreens) << "Wayland registry did not answer on Qt's connection";
    wl_registry_destroy(registry);
    return bound;
}

const Manager& managerOn(wl_display* display) {
    static Manager manager;
    if (manager.display != display) manager = bind(display);
    return manager;
}

}  // namespace

std::unique_ptr<KeyboardShortcutsInhibition> KeyboardShortcutsInhibition::forWindow(
    QWindow* window) {
    QPlatformNativeInterface* native = nativeInterface();
    if (!native || !window) return nullptr;
    auto* display = static_cast<wl_display*>(
        native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
    auto* surface = static_cast<wl_surface*>(
        native->nativeResourceForWindow(QByteArrayLiteral("surface"), window));
    if (!display || !surface) return nullptr;
    const Manager& bound = managerOn(display);
    if (!bound.manager || !bound.seat) return nullptr;
    // The inhibitor's answers come on Qt's queue, dispatched on this thread with Qt's own
    // events: made through a wrapper on that queue, it is never on the private one.
    auto* onQtsQueue = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
        wl_proxy_create_wrapper(bound.manager));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(onQtsQueue), nullptr);
    auto* inhibitor = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(
        onQtsQueue, surface, bound.seat);
    wl_proxy_wrapper_destroy(onQtsQueue);
    std::unique_ptr<KeyboardShortcutsInhibition> inhibition(
        new KeyboardShortcutsInhibition(surface, inhibitor));
    wl_display_flush(display);
    return inhibition;
}

KeyboardShortcutsInhibition::KeyboardShortcutsInhibition(
    wl_surface* surface, zwp_keyboard_shortcuts_inhibitor_v1* inhibitor)
    : surface_(surface), inhibitor_(inhibitor) {
    static constexpr zwp_keyboard_shortcuts_inhibitor_v1_listener listener{&activated,
                                                                           &deactivated};
    zwp_keyboard_shortcuts_inhibitor_v1_add_listener(inhibitor_, &listener, this);
}

void KeyboardShortcutsInhibition::activated(void* data, zwp_keyboard_shortcuts_inhibitor_v1*) {
    static_cast<KeyboardShortcutsInhibition*>(data)->change(State::active);
}

void KeyboardShortcutsInhibition::deactivated(void* data, zwp_keyboard_shortcuts_inhibitor_v1*) {
    static_cast<KeyboardShortcutsInhibition*>(data)->change(State::inactive);
}

KeyboardShortcutsInhibition::~KeyboardShortcutsInhibition() {
    zwp_keyboard_shortcuts_inhibitor_v1_destroy(inhibitor_);
    if (QPlatformNativeInterface* native = nativeInterface()) {
        if (auto* display = static_cast<wl_display*>(
                native->nativeResourceForIntegration(QByteArrayLiteral("wl_display"))))
            wl_display_flush(display);
    }
}

bool KeyboardShortcutsInhibition::covers(QWindow* window) const {
    QPlatformNativeInterface* native = nativeInterface();
    return native && window &&
           native->nativeResourceForWindow(QByteArrayLiteral("surface"), window) == surface_;
}

}  // namespace sonorvale::student
