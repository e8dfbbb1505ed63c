/*
 * Keeps the zoom state in two modes and derives the drawing rectangle from it on demand. Fit mode
 * computes its scale from the current view and picture sizes, so a resized view needs no further
 * call; free mode uses zoomScale_ and pan_. Nothing here asks for a repaint, so that is left to
 * the caller.
 */
#include "student/screens/reference/image_zoom.hpp"

#include <algorithm>
#include <cmath>

namespace sonorvale::student {

void ImageZoom::setPicture(std::optional<QSizeF> pictureSize) {
    picture_ = pictureSize;
    fit_ = true;
    pan_ = {};
    dragPoint_.reset();
}

bool ImageZoom::canScale() const {
    return picture_ && picture_->width() > 0 && picture_->height() > 0 && view_.width() > 16 &&
           view_.height() > 16;
}

double ImageZoom::fittedScale() const {
    if (!canScale()) return 1.0;
    const QSizeF inside = view_ - QSizeF(2 * margin, 2 * margin);
    // A view no wider than its margins would give a scale of 0 or below.
    if (inside.width() <= 0 || inside.height() <= 0) return 1.0;
    // The smaller ratio lets both sides fit: a view of 420 × 320 leaves 400 × 300 inside, and a
    // picture of 800 × 400 gets min(0.5, 0.75) = 0.5.
    return std::min(inside.width() / picture_->width(), inside.height() / picture_->height());
}

double ImageZoom::effectiveScale() const {
    if (!canScale()) return 1.0;
    return fit_ ? fittedScale() : zoomScale_;
}

void ImageZoom::zoomBy(double factor) {
    const double fitted = fittedScale();
    // The lower bound is at most 0.25 and the upper at least 6, so they cannot cross, as
    // std::clamp requires. The pan is left unscaled, so the picture grows about its own centre.
    zoomScale_ = std::clamp(effectiveScale() * factor, std::min(minScale, fitted),
                            std::max(maxScale, fitted));
    fit_ = false;
}

void ImageZoom::zoomIn() {
    zoomBy(1.25);
}
void ImageZoom::zoomOut() {
    zoomBy(0.8);
}

bool ImageZoom::wheel(double delta) {
    if (!hasPicture() || delta == 0) return false;
    zoomBy(delta > 0 ? 1.12 : 0.89);
    return true;
}

bool ImageZoom::pinch(double magnification) {
    if (!hasPicture()) return false;
    zoomBy(1 + magnification);
    return true;
}

void ImageZoom::fit() {
    fit_ = true;
    pan_ = {};
}

void ImageZoom::actualSize() {
    fit_ = false;
    zoomScale_ = 1.0;
    pan_ = {};
}

bool ImageZoom::dragTo(QPointF point) {
    if (!dragPoint_) return false;
    if (fit_) {
        zoomScale_ = effectiveScale();
        fit_ = false;
    }
    pan_ += point - *dragPoint_;
    // Moving the reference point makes each call add just the latest step.
    dragPoint_ = point;
    return true;
}

QRectF ImageZoom::pictureRect() const {
    if (!picture_) return {};
    const double scale = effectiveScale();
    const QSizeF size = *picture_ * scale;
    const QPointF offset = fit_ ? QPointF() : pan_;
    return {
        QPointF((view_.width() - size.width()) / 2, (view_.height() - size.height()) / 2) + offset,
        size};
}

QString ImageZoom::label() const {
    if (fit_) return QStringLiteral("适应窗口");
    return QStringLiteral("%1%").arg(std::lround(zoomScale_ * 100));
}

}  // namespace sonorvale::student
