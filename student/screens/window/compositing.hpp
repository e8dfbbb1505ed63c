#pragma once
// Whether windows can really be see-through: only when a compositing manager runs on the X
// display and the window got a visual with an alpha channel. Otherwise a transparent window
// area shows black or garbage, so cards are drawn opaque and cut to their rounded shape
// instead, and fades become plain show and hide.

class QWidget;

namespace sonorvale::student::Compositing {

// True when the `_NET_WM_CM_S0` selection has an owner on the program's X display; false on
// every other platform (including the offscreen one of tests and snapshots).
bool isActive();

// Creates the native window of `window`, made with a see-through background; true when the
// display gave it an alpha channel (32 bits deep).
bool hasAlphaChannel(QWidget& window);
}  // namespace sonorvale::student::Compositing
