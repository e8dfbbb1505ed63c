#pragma once
// Turns decoded YUV pictures into 32-bit RGB pixels of a requested size with libswscale,
// written straight into memory the caller owns (the window's backing store when painting),
// keeping the scalers between pictures of the same shape.

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace sonorvale::student {

// Not thread-safe: one owner on one thread, which does all the work: waking helper threads
// costs more than they save. A picture that has to be scaled is scaled as YUV first (the
// planes hold less than half the bytes of the RGB picture, and the scaler's planar filters
// are its fastest) into a buffer kept for the next picture, then converted to RGB at the
// target size; each step keeps the scaler's bilinear filter and the picture's colours.
// A part of a scaled picture is scaled on its own, plane by plane, from a crop of the picture
// with the filter's reach around it (see ScaleAxis), and comes out as in the scale of the
// whole. Nothing is ever written outside the target: the scaler's fast YUV to RGB works on
// groups of 16 pixels, so the last columns of a width that is not a multiple of 16 are
// converted apart.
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

    // Writes the pixels of `area` of the picture, unscaled, to `target` (of the area's size),
    // with the same colours as a conversion of the whole picture. The area has to start on a
    // pixel that has a colour sample of its own (an even row and column for 4:2:0); false
    // (and nothing written) otherwise, or when the picture cannot be converted.
    bool convertAreaInto(const AVFrame& picture, const QRect& area, const Target& target);

    // Writes the pixels of `area` of the picture scaled to `size` to `target` (of the area's
    // size), as a conversion of the whole picture to `size` has them. The same rule for the
    // area's start as above, now in pixels of `size`; false (and nothing written) otherwise,
    // for pictures not of 8-bit planar YUV and for sizes too small to be cut.
    bool convertScaledAreaInto(const AVFrame& picture, QSize size, const QRect& area,
                               const Target& target);

    // The part of the picture scaled to `size` whose pixels depend on `area` of the picture,
    // widened to start and end on pixels with colour samples of their own (but for the
    // picture's edges): what a change of `area` repaints.
    static QRect scaledArea(const AVFrame& picture, QSize size, const QRect& area);
    // What a change of `changed` repaints of the picture scaled to `size`: the scaled areas of
    // its parts out to cells of a few pixels, joined where fewer parts cost less, or the whole
    // picture when that does.
    static QRegion scaledRegion(const AVFrame& picture, QSize size, const QRegion& changed);

    // The picture scaled to `size` (its own size when `size` is empty) in a new image; a null
    // image when the picture cannot be converted.
    QImage convert(const AVFrame& picture, QSize size = {});

    // The picture's size on screen: its width stretched by a non-square sample aspect ratio.
    static QSize displaySize(const AVFrame& picture);

  private:
    // The scaler's fast YUV to RGB converts rows in groups of this many pixels, and writes the
    // whole last group even past the end of a row when the row's memory goes on (or leaves
    // the group's pixels out when it does not). It takes only an even number of rows; for an
    // odd number the scaler goes its slow general way, which blends neighbouring colour rows,
    // so an odd last row is converted alone and every pixel comes out the same whether the
    // whole or a part is converted.
    static constexpr int pixelGroup = 16;
    // Parts of pictures are converted in pieces of 16 rows, each a power of two of groups
    // wide, the last ones overlapping their neighbours, so that a few scalers serve every
    // size of part. Whole pictures go in one piece: a row converted in several pieces costs
    // more than one call per row, far more when narrow pieces cross many pages of memory.
    static constexpr int rowsPerPiece = 16;
    static constexpr int maxPieceWidth = 1024;

    // Source size, pixel format, range, matrix, then the target size.
    using Shape = std::tuple<int, int, int, bool, int, int, int>;
    // Pixel format, range and matrix: what the YUV to RGB scalers of one stream share.
    using Colours = std::tuple<int, bool, int>;
    struct Planes {
        const std::uint8_t* data[4] = {};
        int linesize[4] = {};
    };

    static Planes planesOf(const AVFrame& frame);
    // Moves `planes` of a picture in `format` on to its pixel (`x`, `y`); false when that
    // pixel has no colour sample of its own (an odd row or column of 4:2:0) or the format
    // has no planes.
    static bool movePlanesTo(int format, int x, int y, Planes& planes);

    bool prepare(const Shape& shape);
    // Same-size YUV to RGB of `size` pixels of `source` to `target.pixels`, in one piece
    // of whole groups and pairs of rows and the rest in pieces, or all in pieces.
    bool convertWhole(const Planes& source, const Colours& colours, QSize size,
                      const Target& target);
    bool convertPieces(const Planes& source, const Colours& colours, QSize size,
                       const Target& target);
    bool convertPiece(const Planes& source, const Colours& colours, QSize size,
                      std::uint8_t* pixels, int bytesPerLine);
    SwsContext* rgbScaler(const Colours& colours, QSize size);
    // One plane's crop of `source` samples scaled to `target` samples, one byte a sample.
    SwsContext* cropScaler(QSize source, QSize target);

    // Source-size YUV to target-size YUV when scaling, and the picture in between.
    SwsContext* planeScaler_ = nullptr;
    AVFrame* scaled_ = nullptr;
    Shape shape_{};
    // YUV to RGB, one per piece size, all for `rgbColours_`.
    std::map<std::pair<int, int>, SwsContext*> rgbScalers_;
    Colours rgbColours_{};
    // Crops of planes, scaled alone, by their source and target sizes.
    std::map<std::tuple<int, int, int, int>, SwsContext*> cropScalers_;
    // The scaled crops of the three planes of a part of a scaled picture.
    struct ScratchPlane {
        std::vector<std::uint8_t> bytes;
        int stride = 0;
    };
    std::array<ScratchPlane, 3> cropPlanes_;
    // A piece narrower than a group is converted here first.
    std::array<std::uint32_t, pixelGroup * rowsPerPiece> groupScratch_{};
};

}  // namespace sonorvale::student
