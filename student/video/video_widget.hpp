#pragma once
// The widget a display layer paints into: the newest decoded picture placed by the layer's
// gravity, black everywhere else.

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "student/video/h264_decoder.hpp"
#include "student/video/picture_converter.hpp"
#include "student/video/video_geometry.hpp"

namespace sonorvale::student {

// Main thread only. The picture is kept as decoded and converted to RGB while it is painted,
// straight into the window's backing store (one conversion per picture, no copy, no second
// scaling). Only what differs from the picture before it is repainted: the changed tiles of
// a picture shown pixel for pixel, and of a scaled one the pixels the scaler's filter makes
// of them; any part starting on a pixel with a colour sample of its own converts on its
// own. Other parts (an overlapping window, a badge above it) and pictures cut by the
// widget's edges convert the whole into an image first and draw that part.
class VideoWidget : public QWidget {
  public:
    explicit VideoWidget(QWidget* parent = nullptr);

    // Shows `picture`; only its rectangle is repainted while its placement stays the same,
    // and only what `changed` (in picture pixels: what differs from the picture shown until
    // now) changes on screen when the widget repaints only changes.
    void setPicture(AVFramePtr picture, std::optional<QRegion> changed);
    void clearPicture();
    bool hasPicture() const { return picture_ != nullptr; }
    // The picture as painted: converted to its size on screen in device pixels.
    QImage picture();

    void setGravity(VideoGravity gravity);

    // Each device pixel of the placement shows one pixel of the picture.
    bool showsPixelForPixel() const;
    // A new picture repaints only what changed from the one before: what the display layer
    // finds by comparing them is used.
    bool repaintsOnlyChanges() const;

    // The drawing area in device pixels.
    QSize pixelSize() const;

    // Called when a picture cannot be converted for display, with the reason.
    std::function<void(const std::string&)> onConversionFailed;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Where the picture goes, in widget and in device pixels; empty without a picture.
    QRect placement() const;
    QSize pixelPlacement() const;
    // The pixels of the placement that `changed` (in picture pixels) changes.
    QRegion changedOnScreen(const QRegion& changed) const;
    // `shown` is the part of the picture's placement `target` that the paint reaches.
    bool paintIntoBackingStore(QPainter& painter, const QRegion& shown, const QRect& target);
    void conversionFailed();

    AVFramePtr picture_;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
    PictureConverter converter_;
};

}  // namespace sonorvale::student
