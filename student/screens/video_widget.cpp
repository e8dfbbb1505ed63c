#include "student/screens/video_widget.hpp"

#include <QPainter>
#include <QRegion>
#include <cmath>

namespace sonorvale::student {

VideoWidget::VideoWidget(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted each time: black bars plus the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoWidget::setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

void VideoWidget::clearPicture() {
    picture_ = QImage();
    update();
}

void VideoWidget::setGravity(VideoGravity gravity) {
    gravity_ = gravity;
    update();
}

QSize VideoWidget::pixelSize() const {
    const double ratio = devicePixelRatioF();
    return QSize(static_cast<int>(std::lround(width() * ratio)),
                 static_cast<int>(std::lround(height() * ratio)));
}

void VideoWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect target = VideoGeometry::placement(picture_.size(), size(), gravity_);
    if (target.isEmpty()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The picture normally arrives converted to exactly this size, so this is a plain copy;
    // after a resize it is scaled until the next picture comes.
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(target)));
    painter.fillRect(rect(), Qt::black);
    painter.setClipping(false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(target), picture_);
}

void VideoWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (onResized) onResized(pixelSize());
}

}  // namespace sonorvale::student
