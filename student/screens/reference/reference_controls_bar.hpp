#pragma once
// The floating control bar of the reference viewer: zoom out, the zoom text, zoom in, "适应",
// "1:1" and the button that shows the file in the file manager, on a glass capsule.

#include <QWidget>
#include <functional>

class QLabel;

namespace sonorvale::student {

class TolmaButton;

// Main thread only.
class ReferenceControlsBar : public QWidget {
  public:
    explicit ReferenceControlsBar(QWidget* parent = nullptr);

    void setZoomText(const QString& text);
    QString zoomText() const;

    TolmaButton* zoomOutButton() const { return zoomOut_; }
    TolmaButton* zoomInButton() const { return zoomIn_; }
    TolmaButton* fitButton() const { return fit_; }
    TolmaButton* actualSizeButton() const { return actual_; }
    TolmaButton* revealButton() const { return reveal_; }

    std::function<void()> onZoomIn;
    std::function<void()> onZoomOut;
    std::function<void()> onFit;
    std::function<void()> onActual;
    std::function<void()> onReveal;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* zoomText_;
    TolmaButton* zoomOut_;
    TolmaButton* zoomIn_;
    TolmaButton* fit_;
    TolmaButton* actual_;
    TolmaButton* reveal_;
};

}  // namespace sonorvale::student
