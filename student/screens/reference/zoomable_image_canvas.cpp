/*
 * Turns wheel, drag and pinch input and the zoom commands into calls on zoom_, and paints the
 * picture where that state puts it. Changes go through changed(), which schedules a repaint and
 * tells the listener; wheel, drag and pinch call it only when the zoom state reports a change.
 * Paints share one reduced copy of the picture, which lives until the drawn size or the picture
 * changes.
 */
#include "student/screens/reference/zoomable_image_canvas.hpp"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>

namespace sonorvale::student {
namespace {
const QColor borderColor = QColor::fromRgbF(0.88f, 0.91f, 0.94f);
}

ZoomableImageCanvas::ZoomableImageCanvas(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::OpenHandCursor);
    setMinimumSize(17, 17);
}

void ZoomableImageCanvas::setImage(QImage image) {
    image_ = std::move(image);
    // shrunkTo compares sizes only, so without this reset a new picture drawn at the same pixel
    // size would appear as the old one.
    shrunk_ = QImage();
    // A null image becomes nullopt, so the zoom state holds no picture rather than one of size 0 ×
    // 0.
    zoom_.setPicture(image_.isNull() ? std::nullopt : std::optional<QSizeF>(image_.size()));
    changed();
}

void ZoomableImageCanvas::zoomIn() {
    zoom_.zoomIn();
    changed();
}

void ZoomableImageCanvas::zoomOut() {
    zoom_.zoomOut();
    changed();
}

void ZoomableImageCanvas::fit() {
    zoom_.fit();
    changed();
}

void ZoomableImageCanvas::actualSize() {
    zoom_.actualSize();
    changed();
}

void ZoomableImageCanvas::changed() {
    update();
    if (onZoomChanged) onZoomChanged();
}

const QImage& ZoomableImageCanvas::shrunkTo(QSize pixels) {
    if (shrunk_.size() != pixels) {
        // Ignoring the aspect ratio yields exactly the requested size. A copy one pixel off would
        // fail the comparison above and be rescaled on every paint.
        shrunk_ = image_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return shrunk_;
}

void ZoomableImageCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(shape, Qt::white);
    if (!image_.isNull()) {
        painter.save();
        painter.setClipPath(shape);
        const QRectF target = zoom_.pictureRect();
        const qreal ratio = devicePixelRatioF();
        const QSize pixels((target.size() * ratio).toSize());
        // The product is device pixels per picture pixel: scale 0.4 at ratio 2 gives 0.8 and uses
        // the reduced copy, scale 0.5 gives 1 and draws the original. A target that rounds to zero
        // pixels cannot be scaled to, so it takes the other branch.
        if (zoom_.effectiveScale() * ratio < 1 && !pixels.isEmpty()) {
            painter.drawImage(target, shrunkTo(pixels));
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, image_);
        }
        // Lifts the clip before the border is drawn, since the clip would cut off the outer half
        // of its pen.
        painter.restore();
    }
    painter.setPen(QPen(borderColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

void ZoomableImageCanvas::resizeEvent(QResizeEvent* event) {
    zoom_.setViewSize(size());
    QWidget::resizeEvent(event);
}

void ZoomableImageCanvas::wheelEvent(QWheelEvent* event) {
    // Touchpads report precise pixel deltas; a mouse wheel reports notches of 120, i.e. lines,
    // counted ten pixels each.
    const double delta = !event->pixelDelta().isNull() ? event->pixelDelta().y()
                                                       : event->angleDelta().y() / 120.0 * 10;
    if (zoom_.wheel(delta)) changed();
    // Accepted even when the zoom did not change, so the wheel does not go on to a parent widget.
    event->accept();
}

void ZoomableImageCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    zoom_.beginDrag(event->position());
    setCursor(Qt::ClosedHandCursor);
}

void ZoomableImageCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (zoom_.dragTo(event->position())) changed();
}

void ZoomableImageCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    zoom_.endDrag();
    setCursor(Qt::OpenHandCursor);
}

bool ZoomableImageCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && zoom_.pinch(gesture->value())) {
            changed();
        }
        // Every native gesture counts as handled, including those that change nothing here.
        return true;
    }
    return QWidget::event(event);
}

}  // namespace sonorvale::student
