#pragma once
// The widget a display layer paints into: the newest picture placed by the layer's gravity,
// black everywhere else.

#include <QImage>
#include <QWidget>
#include <functional>

#include "student/screens/video_geometry.hpp"

namespace sonorvale::student {

// Main thread only.
class VideoWidget : public QWidget {
  public:
    explicit VideoWidget(QWidget* parent = nullptr);

    void setPicture(QImage picture);
    void clearPicture();
    const QImage& picture() const { return picture_; }

    void setGravity(VideoGravity gravity);

    // The drawing area in device pixels: the size pictures are best converted to.
    QSize pixelSize() const;

    // Called after every resize with the new pixel size.
    std::function<void(QSize)> onResized;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QImage picture_;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
};

}  // namespace sonorvale::student
