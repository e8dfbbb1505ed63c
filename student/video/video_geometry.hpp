#pragma once
// Where a picture goes inside a display area: scaled to fit it whole (bars of the background
// elsewhere) or to fill it (cropped), keeping its aspect ratio either way.

#include <QRect>
#include <QSize>

namespace sonorvale::student {

enum class VideoGravity {
    resizeAspect,      // the whole picture, centred, bars elsewhere
    resizeAspectFill,  // the whole area, centred, the picture's overhang cut off
};

namespace VideoGeometry {

// The rectangle, in the area's coordinates, that a picture of `picture` size covers; empty
// when either size is empty.
QRect placement(QSize picture, QSize area, VideoGravity gravity);

}  // namespace VideoGeometry
}  // namespace sonorvale::student
