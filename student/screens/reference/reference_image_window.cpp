#include "student/screens/reference/reference_image_window.hpp"

#include <QVBoxLayout>

#include "student/screens/reference/reference_controls_bar.hpp"
#include "student/screens/reference/zoomable_image_canvas.hpp"

namespace sonorvale::student {
namespace {
constexpr int canvasMargin = 8;
}  // namespace

ReferenceImageWindow::ReferenceImageWindow()
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMinimumSize(minimumWindowSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(canvasMargin, canvasMargin, canvasMargin, canvasMargin);
    canvas_ = new ZoomableImageCanvas(this);
    layout->addWidget(canvas_);
    controls_ = new ReferenceControlsBar(this);
    controls_->raise();
    setPictureName({});
}

void ReferenceImageWindow::setPictureName(const QString& name) {
    setWindowTitle(QStringLiteral("课堂参考图 — %1").arg(name));
}

void ReferenceImageWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeControls();
}

// Docked at the bottom centre, over the canvas's lower edge: the bar's own margin (room for its
// shadow) puts its capsule 4 pixels above that edge.
void ReferenceImageWindow::placeControls() {
    const QSize size = controls_->sizeHint();
    controls_->setGeometry((width() - size.width()) / 2, height() - canvasMargin - size.height(),
                           size.width(), size.height());
}

}  // namespace sonorvale::student
