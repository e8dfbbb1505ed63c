#pragma once
// Docks a floating control bar at the bottom centre of a view, above the view's other
// children, and keeps it there as the view is resized. Main thread only.

#include <QWidget>

namespace sonorvale::student {

// `bar` becomes a child of `container`, keeps its own size hint, sits `bottom` pixels above
// the container's bottom edge, centred, never left of the container's left edge.
void pinFloatingBar(QWidget& bar, QWidget& container, int bottom);

}  // namespace sonorvale::student
