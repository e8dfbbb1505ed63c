#pragma once
// The widget a display layer paints into: the newest decoded picture placed by the layer's
// gravity, black everywhere else.

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "student/screens/h264_decoder.hpp"
#include "student/screens/picture_converter.hpp"
#include "student/screens/video_geometry.hpp"

namespace sonorvale::student {

// Main thread only. The picture is kept as decoded and converted to RGB while it is painted,
// straight into the window's backing store when the paint covers all of it (one conversion
// per picture, no copy, no second scaling); a paint of only part of it (an overlapping
// window, a badge above it) converts into an image first and draws that part.
class VideoWidget : public QWidget {
  public:
    explicit VideoWidget(QWidget* parent = nullptr);

    // Shows `picture`; only its rectangle is repainted while its placement stays the same.
    void setPicture(AVFramePtr picture);
    void clearPicture();
    bool hasPicture() const { return picture_ != nullptr; }
    // The picture as painted: converted to its size on screen in device pixels.
    QImage picture();

    void setGravity(VideoGravity gravity);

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
    bool paintIntoBackingStore(QPainter& painter, const QRegion& region, const QRect& target);
    void conversionFailed();

    AVFramePtr picture_;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
    PictureConverter converter_;
};

}  // namespace sonorvale::student
