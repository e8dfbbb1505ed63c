#include "tests/support/window_manager.hpp"

#include <xcb/xcb.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace sonorvale::testing {

namespace {

using namespace std::chrono_literals;

template <class Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    XReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

// A connection of the test's own to the display, for asking what the window manager did. It
// lives as long as the window manager: a window id of a closed connection would be given to
// the next client, while the window manager may still hold it for the closed one's window.
class WindowManager::Probe {
  public:
    explicit Probe(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr), &xcb_disconnect) {}
    bool connected() const { return !xcb_connection_has_error(connection_.get()); }

    // The window manager has announced itself on the root window (and, when asked, its
    // compositor has taken the screen's compositing selection).
    bool announced(bool compositing) {
        xcb_connection_t* x = connection_.get();
        XReply<xcb_get_property_reply_t> check(
            xcb_get_property_reply(
                x,
                xcb_get_property(x, 0, root(), atom(x, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW,
                                 0, 1),
                nullptr),
            &std::free);
        if (!check || xcb_get_property_value_length(check.get()) < 4) return false;
        if (!compositing) return true;
        XReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, atom(x, "_NET_WM_CM_S0")),
                                          nullptr),
            &std::free);
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // A window manager announces itself before it handles the first requests to map a window
    // and may drop those that come earlier: a small window is asked for again until it shows.
    bool mapsWindows() {
        xcb_connection_t* x = connection_.get();
        if (window_ == XCB_WINDOW_NONE) {
            window_ = xcb_generate_id(x);
            xcb_create_window(x, XCB_COPY_FROM_PARENT, window_, root(), 0, 0, 8, 8, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        }
        XReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window_), nullptr),
            &std::free);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            xcb_unmap_window(x, window_);
            xcb_flush(x);
            return true;
        }
        // Asked again only while the window manager has not taken the window into a frame of
        // its own, and not more than once a second: a window manager busy with the first
        // request takes a second one for a new window.
        XReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(x, xcb_query_tree(x, window_), nullptr), &std::free);
        const auto now = std::chrono::steady_clock::now();
        if (tree && tree->parent == tree->root && now - asked_ > std::chrono::seconds(1)) {
            xcb_map_window(x, window_);
            xcb_flush(x);
            asked_ = now;
        }
        return false;
    }

  private:
    xcb_window_t root() const {
        return xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
    }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    std::chrono::steady_clock::time_point asked_;
};

std::string WindowManager::name(Kind kind) {
    return kind == Kind::openbox ? "openbox" : "xfwm4";
}

WindowManager::WindowManager(Kind kind, const std::string& display) : kind_(kind) {
    const std::filesystem::path program =
        kind == Kind::openbox ? "/usr/bin/openbox" : "/usr/bin/xfwm4";
    if (!std::filesystem::exists(program)) return;
    // Everything the window manager and its helpers read or write stays in the scratch home;
    // no accessibility bus is started for its toolkit.
    BackgroundProcess::Environment environment{
        {"DISPLAY", display},
        {"HOME", home_.path().string()},
        {"XDG_CONFIG_HOME", (home_ / "config").string()},
        {"XDG_CACHE_HOME", (home_ / "cache").string()},
        {"XDG_DATA_HOME", (home_ / "data").string()},
        {"XDG_RUNTIME_DIR", home_.path().string()},
        {"NO_AT_BRIDGE", "1"},
        {"GTK_A11Y", "none"},
        {"SESSION_MANAGER", ""},
    };
    std::vector<std::string> arguments{"--sm-disable"};
    if (kind == Kind::xfwm4Compositing) {
        // The settings daemon xfwm4 reads is started by the bus, with the bus's environment.
        bus_ = std::make_unique<BackgroundProcess>(
            "/usr/bin/dbus-daemon",
            std::vector<std::string>{"--session", "--nofork", "--print-address"}, environment);
        const auto address = bus_->waitForLine("unix:", 10s);
        if (!address) return;
        std::string bus = *address;
        while (!bus.empty() && std::isspace(static_cast<unsigned char>(bus.back()))) bus.pop_back();
        environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus);
        arguments = {"--compositor=on", "--vblank=off", "--sm-client-disable"};
    }
    manager_ = std::make_unique<BackgroundProcess>(program, arguments, environment);
    probe_ = std::make_unique<Probe>(display);
    Probe& probe = *probe_;
    if (!probe.connected()) return;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        if (manager_->waitForExit(0ms)) return;
        if (probe.announced(compositing()) && probe.mapsWindows()) {
            ready_ = true;
            return;
        }
        std::this_thread::sleep_for(100ms);
    }
}

WindowManager::~WindowManager() {
    manager_.reset();
    bus_.reset();
    probe_.reset();
}

std::string WindowManager::output() {
    return manager_ ? manager_->output() : std::string();
}

}  // namespace sonorvale::testing
