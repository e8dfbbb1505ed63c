/*
 * Asks the X server directly over Qt's own xcb connection. Both functions return false when there
 * is no application object, no X11 platform or no reply, so callers fall back to opaque drawing.
 * Nothing is cached: each call waits for the server's answer.
 */
#include "student/screens/window/compositing.hpp"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace sonorvale::student::Compositing {

bool isActive() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr) return false;

    static constexpr char selection[] = "_NET_WM_CM_S0";
    // The length goes without the terminating zero: 13 of the array's 14 bytes.
    auto atomCookie = xcb_intern_atom(connection, 1, sizeof selection - 1, selection);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    // With only_if_exists, a selection nobody ever named has no atom and so no owner.
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;

    auto ownerCookie = xcb_get_selection_owner(connection, atom->atom);
    // Replies are allocated with malloc, hence std::free as the deleter; a failed request gives a
    // null reply.
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool hasAlphaChannel(QWidget& window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr) return false;
    // winId() creates the native window if there is none yet.
    const auto id = static_cast<xcb_window_t>(window.winId());
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), &std::free);
    return geometry && geometry->depth == 32;
}

}  // namespace sonorvale::student::Compositing
