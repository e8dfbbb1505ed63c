#pragma once
// The zoom and pan arithmetic of the reference picture: fit mode (the picture fitted into the
// view with 10 pixels of margin on each side) or a free scale with a pan offset, the zoom
// steps of buttons, wheel and pinch, and where the picture is drawn.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace sonorvale::student {

class ImageZoom {
  public:
    static constexpr double minScale = 0.25;
    static constexpr double maxScale = 6.0;
    static constexpr double margin = 10;

    // A new picture (or none): fit mode, no pan.
    void setPicture(std::optional<QSizeF> pictureSize);
    void setViewSize(QSizeF viewSize) { view_ = viewSize; }

    // The scale on screen: the fitted scale in fit mode, else the free scale; 1 without a
    // picture, for an empty picture, for a view 16 pixels wide or high or less, and in fit
    // mode for a view that is not larger than its margins.
    double effectiveScale() const;
    bool isFitMode() const { return fit_; }
    double zoomScale() const { return zoomScale_; }
    QPointF panOffset() const { return pan_; }

    void zoomIn();   // × 1.25
    void zoomOut();  // × 0.8
    // Positive deltas zoom in by 1.12, negative ones out by 0.89. A delta of 0, or no
    // picture, does nothing and returns false.
    bool wheel(double delta);
    // A pinch of magnification m scales by (1 + m); nothing without a picture.
    bool pinch(double magnification);
    void fit();
    void actualSize();

    void beginDrag(QPointF point) { dragPoint_ = point; }
    // Moves the picture with the pointer; the first move out of fit mode keeps the fitted
    // scale, so the picture follows the pointer without a jump. False when no drag runs.
    bool dragTo(QPointF point);
    void endDrag() { dragPoint_.reset(); }

    // Where the picture is drawn in view coordinates (empty without a picture).
    QRectF pictureRect() const;
    // "适应窗口" in fit mode, else the free scale as a rounded percentage such as "125%".
    QString label() const;

  private:
    // Every zoom step starts from the scale on screen and leaves fit mode. The result stays
    // within 0.25…6, a range widened to include the fitted scale: a large photo fitted at
    // 0.16 can be zoomed back out to that size, and zooming out never enlarges it (nor
    // zooming in a small icon fitted at 30 shrink it).
    void zoomBy(double factor);
    bool hasPicture() const { return picture_.has_value(); }
    bool canScale() const;
    double fittedScale() const;

    std::optional<QSizeF> picture_;
    QSizeF view_;
    double zoomScale_ = 1.0;
    bool fit_ = true;
    QPointF pan_;
    std::optional<QPointF> dragPoint_;
};

}  // namespace sonorvale::student
