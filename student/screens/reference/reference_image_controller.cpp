/*
 * Connects the picture loader, the viewer window, its canvas and its control bar. showImage
 * decodes first and touches the window only on success. The bar's buttons act on the canvas, and
 * the canvas's onZoomChanged brings the new label back to the bar.
 */
#include "student/screens/reference/reference_image_controller.hpp"

#include <algorithm>
#include <cmath>

#include "student/screens/reference/reference_controls_bar.hpp"
#include "student/screens/reference/reference_image_window.hpp"
#include "student/screens/reference/zoomable_image_canvas.hpp"

namespace sonorvale::student {

ReferenceImageController::ReferenceImageController(FileActions actions, ScreenAreaProvider area)
    : actions_(std::move(actions)), area_(std::move(area)) {}

// Defined here because the unique_ptr needs the complete window type to delete it, and the header
// only declares that type.
ReferenceImageController::~ReferenceImageController() = default;

QRect ReferenceImageController::initialFrame(const QRect& area) {
    // An area of 1920 × 1080 at 0, 0 gives 922 and 626, capped to 720 × 520 at (1172, 44). One of
    // 800 × 500 gives 384 and 290, raised to 420 × 300 at (352, 44).
    const QSize minimum = ReferenceImageWindow::minimumWindowSize;
    const int width = std::max(std::min(static_cast<int>(std::lround(0.48 * area.width())), 720),
                               minimum.width());
    const int height = std::max(std::min(static_cast<int>(std::lround(0.58 * area.height())), 520),
                                minimum.height());
    return {area.x() + area.width() - width - 28, area.y() + 44, width, height};
}

void ReferenceImageController::buildIfNeeded() {
    if (window_) return;
    window_ = std::make_unique<ReferenceImageWindow>();
    const QRect frame = initialFrame(area_().value_or(ScreenArea::fallback));
    window_->resize(frame.size());
    window_->move(frame.topLeft());

    ZoomableImageCanvas& canvas = window_->canvas();
    canvas.onZoomChanged = [this] {
        updateZoomLabel();
    };
    ReferenceControlsBar& controls = window_->controls();
    // Capturing the reference binds to the canvas itself, not to the local name, so it stays valid
    // after this function returns.
    controls.onZoomIn = [&canvas] {
        canvas.zoomIn();
    };
    controls.onZoomOut = [&canvas] {
        canvas.zoomOut();
    };
    controls.onFit = [&canvas] {
        canvas.fit();
    };
    controls.onActual = [&canvas] {
        canvas.actualSize();
    };
    controls.onReveal = [this] {
        // Read at the click, so the button reveals the latest picture's file.
        if (currentFile_ && actions_.reveal) actions_.reveal(*currentFile_);
    };
}

std::expected<void, ImageLoadFailure> ReferenceImageController::showImage(
    const std::filesystem::path& file, const QString& name) {
    auto image = ReferenceImageLoader::load(file);
    if (!image) return std::unexpected(image.error());
    // Set after a successful load, so a failure leaves the file matching the picture still shown.
    currentFile_ = file;
    buildIfNeeded();
    window_->canvas().setImage(std::move(*image));
    window_->setPictureName(name);
    window_->show();
    window_->raise();
    return {};
}

void ReferenceImageController::closeWindow() {
    if (window_) window_->hide();
}

void ReferenceImageController::updateZoomLabel() {
    window_->controls().setZoomText(window_->canvas().zoom().label());
}

}  // namespace sonorvale::student
