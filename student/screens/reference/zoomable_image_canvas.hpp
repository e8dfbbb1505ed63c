#pragma once
// The reference picture on a white rounded canvas: fitted to the canvas, or zoomed with the
// buttons, the wheel or a touchpad pinch, and panned by dragging.

#include <QImage>
#include <QWidget>
#include <functional>

#include "student/screens/reference/image_zoom.hpp"

namespace sonorvale::student {

// Main thread only.
class ZoomableImageCanvas : public QWidget {
  public:
    static constexpr int cornerRadius = 10;

    explicit ZoomableImageCanvas(QWidget* parent = nullptr);

    // A new picture is shown fitted, without pan.
    void setImage(QImage image);
    const QImage& image() const { return image_; }

    void zoomIn();
    void zoomOut();
    void fit();
    void actualSize();

    double currentEffectiveScale() const { return zoom_.effectiveScale(); }
    const ImageZoom& zoom() const { return zoom_; }

    // After every change of scale, mode or pan.
    std::function<void()> onZoomChanged;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void changed();
    // The picture at the size it is drawn, made once per scale: scaling a large photo down
    // on every paint would make panning slow and alias badly.
    const QImage& shrunkTo(QSize pixels);

    QImage image_;
    QImage shrunk_;
    ImageZoom zoom_;
};

}  // namespace sonorvale::student
