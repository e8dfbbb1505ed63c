#pragma once
// Whether windows can really be see-through: only when a compositing manager runs on the X
// display. Without one, a transparent window area shows garbage, so cards are drawn opaque
// and cut to their rounded shape instead, and fades become plain show and hide.

namespace sonorvale::student::Compositing {

// True when the `_NET_WM_CM_S0` selection has an owner on the program's X display; false on
// every other platform (including the offscreen one of tests and snapshots).
bool isActive();

}  // namespace sonorvale::student::Compositing
