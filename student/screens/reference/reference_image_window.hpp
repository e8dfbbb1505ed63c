#pragma once
// The reference viewer's window: a floating, resizable window titled
// "课堂参考图 — {name}" with the picture canvas and the control bar floating over its
// bottom edge.

#include <QWidget>

namespace sonorvale::student {

class ReferenceControlsBar;
class ZoomableImageCanvas;

// Main thread only.
class ReferenceImageWindow : public QWidget {
  public:
    static constexpr QSize minimumWindowSize{420, 300};

    ReferenceImageWindow();

    // Sets the title "课堂参考图 — {name}".
    void setPictureName(const QString& name);

    ZoomableImageCanvas& canvas() const { return *canvas_; }
    ReferenceControlsBar& controls() const { return *controls_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeControls();

    ZoomableImageCanvas* canvas_;
    ReferenceControlsBar* controls_;
};

}  // namespace sonorvale::student
