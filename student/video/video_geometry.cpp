/*
 * Scales the picture by the gravity's rule and halves the leftover space, which is negative where
 * the picture overhangs.
 */
#include "student/video/video_geometry.hpp"

namespace sonorvale::student::VideoGeometry {

QRect placement(QSize picture, QSize area, VideoGravity gravity) {
    if (picture.isEmpty() || area.isEmpty()) return {};
    QSize scaled = picture.scaled(area, gravity == VideoGravity::resizeAspect
                                            ? Qt::KeepAspectRatio
                                            : Qt::KeepAspectRatioByExpanding);
    // 200x100 in 100x100 lands at (0, 25) fitted, (-50, 0) filling.
    return QRect(QPoint((area.width() - scaled.width()) / 2, (area.height() - scaled.height()) / 2),
                 scaled);
}

}  // namespace sonorvale::student::VideoGeometry
