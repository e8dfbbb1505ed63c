/*
 * Holds a set of windows at the top of the X stacking order by reacting to what happens to the
 * root window's children. keepOnTop() stores the lists, subscribes to root events once and raises
 * the windows; after that the event filter turns root events into a delayed check(), which raises
 * again when a visible stranger covers a kept window. The lists hold plain QWindow pointers that
 * each check uses, so the windows must live until stop() or until another keepOnTop() replaces
 * them.
 */
#include "student/platform/stacking_watch.hpp"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "student/platform/log_categories.hpp"

namespace sonorvale::student {
namespace {

// Null when there is no application object or Qt runs on a platform other than xcb; callers then
// do nothing.
xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// winId() creates the native window when there is none yet, so this can do more than read.
std::uint32_t windowId(QWindow* window) {
    return static_cast<std::uint32_t>(window->winId());
}

// The child of the root that holds `window` (its window manager frame, or itself).
std::uint32_t topLevelOf(xcb_connection_t* connection, std::uint32_t window, std::uint32_t root) {
    // With window 5 inside frame 9 inside the root, the first reply names 9 as parent and the
    // second names the root, so 9 is returned. Each step is a round trip to the server, and the
    // limit keeps their number bounded.
    for (int depth = 0; depth < 8; ++depth) {
        ReplyPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree || tree->parent == root || tree->parent == XCB_NONE) return window;
        window = tree->parent;
    }
    return window;
}

// An input-only window shows nothing and so hides nothing. No reply, as when the window has been
// destroyed since the tree was read, counts as not covering.
bool coversScreen(xcb_connection_t* connection, std::uint32_t window) {
    ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
           attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
}

}  // namespace

X11StackingWatch::X11StackingWatch() {
    checkTimer_.setSingleShot(true);
    QObject::connect(&checkTimer_, &QTimer::timeout, &checkTimer_, [this] { check(); });
}

X11StackingWatch::~X11StackingWatch() {
    stop();
}

void X11StackingWatch::keepOnTop(std::vector<QWindow*> windows,
                                 std::vector<QWindow*> allowedAbove) {
    windows_ = std::move(windows);
    allowedAbove_ = std::move(allowedAbove);
    xcb_connection_t* connection = qtConnection();
    if (!connection || windows_.empty()) return;
    // A later call just swaps the lists. Reading the mask again would save our own addition as the
    // previous one, and stop() could no longer take it off.
    if (!watching_) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, root_), nullptr));
        previousRootMask_ = attributes ? attributes->your_event_mask : 0;
        // Setting the event mask replaces this client's whole selection on the root, so the bits
        // Qt relies on must be carried over.
        const std::uint32_t mask = previousRootMask_ | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root_, XCB_CW_EVENT_MASK, &mask);
        qGuiApp->installNativeEventFilter(this);
        watching_ = true;
    }
    raise();
}

void X11StackingWatch::stop() {
    checkTimer_.stop();
    windows_.clear();
    allowedAbove_.clear();
    if (!watching_) return;
    watching_ = false;
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
    if (xcb_connection_t* connection = qtConnection()) {
        xcb_change_window_attributes(connection, root_, XCB_CW_EVENT_MASK, &previousRootMask_);
        xcb_flush(connection);
    }
}

bool X11StackingWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!watching_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client with SendEvent; without the mask these would
    // match no case.
    switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY:
            // `event` names the window whose selection reported the change; reports made through a
            // window's own selection are ignored.
            if (static_cast<const xcb_configure_notify_event_t*>(message)->event == root_)
                scheduleCheck();
            break;
        case XCB_MAP_NOTIFY:
            if (static_cast<const xcb_map_notify_event_t*>(message)->event == root_)
                scheduleCheck();
            break;
        case XCB_CIRCULATE_NOTIFY:
            if (static_cast<const xcb_circulate_notify_event_t*>(message)->event == root_)
                scheduleCheck();
            break;
        case XCB_REPARENT_NOTIFY:
            if (static_cast<const xcb_reparent_notify_event_t*>(message)->event == root_)
                scheduleCheck();
            break;
        default:
            break;
    }
    return false;  // Qt handles every event as usual
}

void X11StackingWatch::scheduleCheck() {
    // One pending check answers for a whole burst of events, because it reads the stacking order
    // afresh.
    if (checkTimer_.isActive()) return;
    const auto sinceRaise = std::chrono::steady_clock::now() - lastRaise_;
    // 12.4 ms after a raise 17.6 ms remain, rounded up to 18 so that the check does not come
    // before the gap is over.
    const auto wait =
        sinceRaise >= minimumRestackGap
            ? std::chrono::milliseconds(0)
            : std::chrono::ceil<std::chrono::milliseconds>(minimumRestackGap - sinceRaise);
    checkTimer_.start(wait);
}

void X11StackingWatch::check() {
    xcb_connection_t* connection = qtConnection();
    if (!connection || windows_.empty()) return;
    ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root_), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    // Kept windows are looked up by their own ids, so they have to be direct children of the root,
    // without a frame. The allowed ones may have a frame and are looked up by it.
    std::vector<std::uint32_t> kept;
    for (QWindow* window : windows_) kept.push_back(windowId(window));
    std::vector<std::uint32_t> allowed;
    for (QWindow* window : allowedAbove_)
        allowed.push_back(topLevelOf(connection, windowId(window), root_));

    // The root's children come bottom first.
    int lowestKept = -1;
    for (int i = 0; i < count && lowestKept < 0; ++i)
        if (std::ranges::find(kept, children[i]) != kept.end()) lowestKept = i;
    if (lowestKept < 0) return;
    bool covered = false;
    // For the order A, kept 1, B, kept 2 the search starts at B: it covers kept 1 although kept 2
    // lies above it. A is below both and does not matter.
    for (int i = lowestKept + 1; i < count && !covered; ++i) {
        if (std::ranges::find(kept, children[i]) != kept.end()) continue;
        if (std::ranges::find(allowed, children[i]) != allowed.end()) continue;
        covered = coversScreen(connection, children[i]);
    }
    if (!covered) return;
    qCDebug(lcScreens) << "lock windows raised back on top";
    // The raise causes configure events of its own; the check they lead to finds nothing covering
    // and ends the round.
    raise();
    if (onRestacked) onRestacked();
}

// Each window goes to the very top in turn, so the last one ends up highest: windows a, b with c
// allowed above give a, b, c from the bottom.
void X11StackingWatch::raise() {
    xcb_connection_t* connection = qtConnection();
    if (!connection) return;
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    for (QWindow* window : windows_)
        xcb_configure_window(connection, windowId(window), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    for (QWindow* window : allowedAbove_)
        xcb_configure_window(connection, topLevelOf(connection, windowId(window), root_),
                             XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // xcb only queues the requests; without the flush they could sit in the buffer.
    xcb_flush(connection);
    lastRaise_ = std::chrono::steady_clock::now();
}

}  // namespace sonorvale::student
