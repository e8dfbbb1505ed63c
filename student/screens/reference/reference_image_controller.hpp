#pragma once
// Shows a reference picture from the teacher in the viewer window in the top right corner,
// fitted, with zoom, pan and the file-manager button. The window is built on the first
// picture and reused; each new picture replaces the last and returns to fit mode.

#include <QRect>
#include <QString>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "student/screens/cards/file_actions.hpp"
#include "student/screens/reference/reference_image_loader.hpp"
#include "student/screens/window/screen_area.hpp"

namespace sonorvale::student {

class ReferenceImageWindow;

// Main thread only.
class ReferenceImageController {
  public:
    explicit ReferenceImageController(FileActions actions,
                                      ScreenAreaProvider area = ScreenArea::primaryAvailable);
    ~ReferenceImageController();
    ReferenceImageController(const ReferenceImageController&) = delete;
    ReferenceImageController& operator=(const ReferenceImageController&) = delete;

    // Shows the picture, fitted, in front without taking the keyboard. When the file is not a
    // readable picture or is too large, nothing changes and the failure is returned: the
    // caller announces the file with the toast instead.
    std::expected<void, ImageLoadFailure> showImage(const std::filesystem::path& file,
                                                    const QString& name);
    // Hides the window (kept for the next picture).
    void closeWindow();

    // Null before the first picture.
    ReferenceImageWindow* window() const { return window_.get(); }

    // The window's first frame in `area`: min(0.48 × width, 720) × min(0.58 × height, 520)
    // but at least the window's minimum of 420 × 300, 28 pixels from the right edge and 44
    // from the top.
    static QRect initialFrame(const QRect& area);

  private:
    void buildIfNeeded();
    void updateZoomLabel();

    FileActions actions_;
    ScreenAreaProvider area_;
    std::unique_ptr<ReferenceImageWindow> window_;
    std::optional<std::filesystem::path> currentFile_;
};

}  // namespace sonorvale::student
