/*
 * Takes the keyboard and pointer for one window with active X11 grabs, asking again on a timer
 * until both are granted. `grab` records the window and tries at once; `tryGrabs` asks only for
 * what is still missing and stops the timer when both are held. `release` stops the timer and
 * resets the window id and both flags.
 */
#include "student/platform/input_grab.hpp"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>

#include "student/platform/log_categories.hpp"

namespace sonorvale::student {
namespace {

// Null without a QGuiApplication or when Qt is not on X11; callers then send no request.
xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

X11InputGrab::X11InputGrab() {
    retry_.setInterval(retryInterval);
    QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] { tryGrabs(); });
}

X11InputGrab::~X11InputGrab() {
    release();
}

void X11InputGrab::grab(QWindow* window) {
    if (!window) return;
    const auto id = static_cast<std::uint32_t>(window->winId());
    // A grab belongs to a window, so a new window needs both requested afresh; the server lets a
    // client replace its own active grab. The same window keeps what it holds.
    if (id != window_) {
        keyboardHeld_ = false;
        pointerHeld_ = false;
    }
    window_ = id;
    tryGrabs();
    if (!held()) retry_.start();
}

void X11InputGrab::tryGrabs() {
    xcb_connection_t* connection = qtConnection();
    if (!connection || window_ == 0) return;
    if (!keyboardHeld_) {
        auto cookie = xcb_grab_keyboard(connection, false, window_, XCB_CURRENT_TIME,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_grab_keyboard_reply(connection, cookie, &error);
        // Any refusal leaves the flag false. If the keyboard is granted and the pointer is not,
        // the next tick asks for the pointer alone.
        keyboardHeld_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        // xcb allocates replies and errors with malloc and leaves them to the caller; free accepts
        // the null one.
        std::free(reply);
        std::free(error);
    }
    if (!pointerHeld_) {
        constexpr std::uint16_t events =
            XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_MOTION |
            XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
        auto cookie = xcb_grab_pointer(connection, false, window_, events, XCB_GRAB_MODE_ASYNC,
                                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_grab_pointer_reply(connection, cookie, &error);
        pointerHeld_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        std::free(error);
    }
    if (held()) {
        retry_.stop();
        qCDebug(lcScreens) << "keyboard and pointer grabbed";
    }
}

void X11InputGrab::release() {
    retry_.stop();
    xcb_connection_t* connection = qtConnection();
    if (connection && (keyboardHeld_ || pointerHeld_)) {
        if (keyboardHeld_) xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        if (pointerHeld_) xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        // Ungrab requests have no reply to wait for and would otherwise sit in xcb's buffer,
        // keeping the grabs in force.
        xcb_flush(connection);
    }
    keyboardHeld_ = false;
    pointerHeld_ = false;
    window_ = 0;
}

}  // namespace sonorvale::student
