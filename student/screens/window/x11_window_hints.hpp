#pragma once
// What the program tells the window manager and the compositor about its windows beyond
// what Qt says for it. Each does nothing off X11 (the offscreen platform of tests and
// snapshots). Main thread only.

class QWidget;

namespace sonorvale::student::X11WindowHints {

// Keeps the window out of the panel's task list and the pager (_NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER), each time it is shown: the classroom's cards are no tasks.
void keepOffTaskbar(QWidget& window);

// Asks the compositor never to take the window out of compositing (_NET_WM_BYPASS_COMPOSITOR
// 2): a compositor draws a full-screen window that is left alone directly, and see-through
// windows above it then vanish, such as a reminder above the presentation lock.
void keepComposited(QWidget& window);

// Marks the window as a notification (_NET_WM_WINDOW_TYPE_NOTIFICATION, then UTILITY for
// window managers without it), each time it is shown: a card that comes unasked while the
// student works in another program. Some window managers hide the utility windows of an
// application that is not the active one, and a tray program never is.
void announceAsNotification(QWidget& window);

}  // namespace sonorvale::student::X11WindowHints
