#pragma once
// Turns decoded YUV pictures into 32-bit RGB Qt images of a requested size with libswscale,
// keeping the scaler between pictures of the same shape.

#include <QImage>
#include <QSize>
#include <tuple>

extern "C" {
#include <libavutil/frame.h>
}

struct SwsContext;

namespace sonorvale::student {

// Not thread-safe: one owner on one thread. The scaler splits each picture into slices
// converted in parallel, which keeps a 2160p picture well inside a frame interval.
class PictureConverter {
  public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // The picture scaled to `size` (its own size when `size` is empty), honouring its colour
    // matrix and range; a null image when the picture cannot be converted. The image owns
    // the converted pixels; no copy is made.
    QImage convert(const AVFrame& picture, QSize size = {});

    // The picture's size on screen: its width stretched by a non-square sample aspect ratio.
    static QSize displaySize(const AVFrame& picture);

  private:
    // Source size, pixel format, range, matrix, then the target size.
    using Shape = std::tuple<int, int, int, bool, int, int, int>;

    bool prepare(const Shape& shape);

    SwsContext* scaler_ = nullptr;
    Shape shape_{};
};

}  // namespace sonorvale::student
