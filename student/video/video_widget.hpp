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
// scaling). A picture shown pixel for pixel repaints only the tiles that differ from the
// picture before it, and any part of it converts on its own; a part of a scaled picture (an
// overlapping window, a badge above it) converts the whole into an image first and draws
// that part.
class VideoWidget : public QWidget {
  public:
    explicit VideoWidget(QWidget* parent = nullptr);

    // Shows `picture`; only its rectangle is repainted while its placement stays the same,
    // and only `changed` (in picture pixels: what differs from the picture shown until now)
    // when it is shown pixel for pixel.
    void setPicture(AVFramePtr picture, std::optional<QRegion> changed);
    void clearPicture();
    bool hasPicture() const { return picture_ != nullptr; }
    // The picture as painted: converted to its size on screen in device pixels.
    QImage picture();

    void setGravity(VideoGravity gravity);

    // Each device pixel of the placement shows one pixel of the picture.
    bool showsPixelForPixel() const;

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
    // `shown` is the part of the picture's placement `target` that the paint reaches.
    bool paintIntoBackingStore(QPainter& painter, const QRegion& shown, const QRect& target);
    void conversionFailed();

    AVFramePtr picture_;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
    PictureConverter converter_;
};

}  // namespace sonorvale::student
