#pragma once
// Turns decoded YUV pictures into 32-bit RGB pixels of a requested size with libswscale,
// written straight into memory the caller owns (the window's backing store when painting),
// keeping the scaler between pictures of the same shape.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <tuple>

extern "C" {
#include <libavutil/frame.h>
}

struct SwsContext;

namespace sonorvale::student {

// Not thread-safe: one owner on one thread, which does all the work: waking helper threads
// costs more than they save. A picture that has to be scaled is scaled as YUV first (the
// planes hold less than half the bytes of the RGB picture, and the scaler's planar filters
// are its fastest) into a buffer kept for the next picture, then converted to RGB at the
// target size; each step keeps the scaler's bilinear filter and the picture's colours.
class PictureConverter {
  public:
    // Where converted pixels go: `size` pixels of QImage::Format_RGB32 layout (0xffRRGGBB
    // words), rows `bytesPerLine` apart from `pixels` on.
    struct Target {
        std::uint8_t* pixels = nullptr;
        int bytesPerLine = 0;
        QSize size;
    };

    PictureConverter();
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Writes the picture scaled to `target.size`, honouring its colour matrix and range;
    // false (and nothing written) when the picture cannot be converted.
    bool convertInto(const AVFrame& picture, const Target& target);

    // The picture scaled to `size` (its own size when `size` is empty) in a new image; a null
    // image when the picture cannot be converted.
    QImage convert(const AVFrame& picture, QSize size = {});

    // The picture's size on screen: its width stretched by a non-square sample aspect ratio.
    static QSize displaySize(const AVFrame& picture);

  private:
    // Source size, pixel format, range, matrix, then the target size.
    using Shape = std::tuple<int, int, int, bool, int, int, int>;

    bool prepare(const Shape& shape);
    bool wrapTarget(const Target& target);

    // Target-size YUV to RGB; with scaling also source-size YUV to target-size YUV, and the
    // picture in between.
    SwsContext* scaler_ = nullptr;
    SwsContext* planeScaler_ = nullptr;
    AVFrame* scaled_ = nullptr;
    Shape shape_{};
    // The scaler writes into a frame; this one describes the current target's memory
    // without owning it, and is remade only when the target moves or changes size.
    AVFrame* target_ = nullptr;
};

}  // namespace sonorvale::student
