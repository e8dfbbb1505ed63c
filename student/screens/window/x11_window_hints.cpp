/*
 * Writes window manager hints straight into X11 window properties, over the connection Qt itself
 * uses. Each public function attaches a filter object to the window, and the filter runs one of
 * the property writers whenever that window gets a Show event. The writers look up the connection
 * and the atoms on each run and return early without a connection. One window can carry several
 * filters, since each writer sets a property of its own.
 */
#include "student/screens/window/x11_window_hints.hpp"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace sonorvale::student::X11WindowHints {

namespace {

// xcb hands out replies allocated with malloc that the caller must release with free.
template <class Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* x, std::string_view name) {
    // Waits for the reply at once, so each lookup is a round trip to the server. The 0 lets the
    // server create an unknown name; NONE is left for a failed request.
    XReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Adds the two states to the window's _NET_WM_STATE before it is mapped; Qt keeps the
// states it finds there when it adds its own.
void addSkipStates(QWidget& window) {
    xcb_connection_t* x = connection();
    if (!x) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t property = atom(x, "_NET_WM_STATE");
    std::vector<xcb_atom_t> states;
    XReply<xcb_get_property_reply_t> current(
        xcb_get_property_reply(x, xcb_get_property(x, 0, id, property, XCB_ATOM_ATOM, 0, 64),
                               nullptr),
        &std::free);
    // A property that is not set comes back with format 0, and the list then starts empty.
    if (current && current->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
        // The length is in bytes and an atom takes 4: 12 bytes are 3 atoms.
        states.assign(values, values + xcb_get_property_value_length(current.get()) / 4);
    }
    for (std::string_view name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t state = atom(x, name);
        // A state already present is not added twice.
        if (std::ranges::find(states, state) == states.end()) states.push_back(state);
    }
    // Replaces the whole list, which is why the states read above have to be in it.
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
}

void setBypassCompositor(QWidget& window) {
    xcb_connection_t* x = connection();
    if (!x) return;
    const std::uint32_t neverUnredirect = 2;
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        atom(x, "_NET_WM_BYPASS_COMPOSITOR"), XCB_ATOM_CARDINAL, 32, 1,
                        &neverUnredirect);
}

void setNotificationType(QWidget& window) {
    xcb_connection_t* x = connection();
    if (!x) return;
    const xcb_atom_t types[] = {atom(x, "_NET_WM_WINDOW_TYPE_NOTIFICATION"),
                                atom(x, "_NET_WM_WINDOW_TYPE_UTILITY")};
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        atom(x, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 2, types);
}

// A window's Show event comes after its native window exists and before it is mapped, and
// window managers drop _NET_WM_STATE from a window that is hidden: the hints go on anew with
// every show.
class OnEveryShow : public QObject {
  public:
    // The window becomes the filter's parent and deletes it, so the callers below keep no pointer
    // to it.
    OnEveryShow(QWidget& window, void (*apply)(QWidget&))
        : QObject(&window), window_(window), apply_(apply) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show) apply_(window_);
        // Returning false lets the event go on to the window, which still has to handle its own
        // show.
        return false;
    }

  private:
    QWidget& window_;
    void (*apply_)(QWidget&);
};

}  // namespace

void keepOffTaskbar(QWidget& window) {
    if (connection()) new OnEveryShow(window, addSkipStates);
}

void keepComposited(QWidget& window) {
    if (connection()) new OnEveryShow(window, setBypassCompositor);
}

void announceAsNotification(QWidget& window) {
    if (connection()) new OnEveryShow(window, setNotificationType);
}

}  // namespace sonorvale::student::X11WindowHints
