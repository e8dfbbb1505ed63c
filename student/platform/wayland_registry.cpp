/*
 * Asks the compositor for its globals over a short-lived connection and gathers their interface
 * names in a vector local to globals(). That vector's address is the listener's user data, so
 * names are appended only while globals() runs. Both handles close themselves on every return,
 * including the early ones.
 */
#include "student/platform/wayland_registry.hpp"

#include <wayland-client.h>

#include <QGuiApplication>
#include <memory>

namespace sonorvale::student::WaylandRegistry {

namespace {

void announced(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    static_cast<std::vector<std::string>*>(data)->emplace_back(interface);
}

void removed(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener listener{announced, removed};

}  // namespace

std::optional<std::vector<std::string>> globals() {
    std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> connection(
        wl_display_connect(nullptr), &wl_display_disconnect);
    if (!connection) return std::nullopt;
    std::vector<std::string> names;
    // Declared after the connection so that it is destroyed first: a proxy must go before its
    // display is disconnected.
    std::unique_ptr<wl_registry, decltype(&wl_registry_destroy)> registry(
        wl_display_get_registry(connection.get()), &wl_registry_destroy);
    if (!registry) return std::nullopt;
    wl_registry_add_listener(registry.get(), &listener, &names);
    // One round trip: the compositor announces every global before it answers the sync.
    if (wl_display_roundtrip(connection.get()) < 0) return std::nullopt;
    return names;
}

bool qtRunsOnWayland() {
    // "wayland", or "wayland-egl" where that plugin was chosen.
    return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

}  // namespace sonorvale::student::WaylandRegistry
