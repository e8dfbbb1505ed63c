#include "student/video/picture_converter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "student/video/scale_axis.hpp"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace sonorvale::student {
namespace {

// Encoders still tag full-range output with the deprecated "J" formats instead of the range.
bool isFullRange(const AVFrame& picture) {
    switch (picture.format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
            return true;
        default:
            return picture.color_range == AVCOL_RANGE_JPEG;
    }
}

SwsContext* makeScaler(int width, int height, int format, int targetWidth, int targetHeight,
                       int targetFormat) {
    SwsContext* scaler = sws_alloc_context();
    if (scaler == nullptr) return nullptr;
    av_opt_set_int(scaler, "srcw", width, 0);
    av_opt_set_int(scaler, "srch", height, 0);
    av_opt_set_int(scaler, "src_format", format, 0);
    av_opt_set_int(scaler, "dstw", targetWidth, 0);
    av_opt_set_int(scaler, "dsth", targetHeight, 0);
    av_opt_set_int(scaler, "dst_format", targetFormat, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(scaler, "threads", 1, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    return scaler;
}

// Formats of three planes (luma and two colour planes) of one byte a sample: each plane can
// be scaled alone as a grey picture.
const AVPixFmtDescriptor* threeBytePlanes(int format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    constexpr auto excluded = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                              AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA;
    if (desc == nullptr || desc->nb_components != 3 ||
        (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || (desc->flags & excluded) != 0) {
        return nullptr;
    }
    for (int i = 0; i < 3; ++i) {
        if (desc->comp[i].plane != i || desc->comp[i].depth != 8 || desc->comp[i].step != 1) {
            return nullptr;
        }
    }
    return desc;
}

// A crop needs room for the filter's reach on both sides; smaller pictures convert whole.
constexpr int smallestCroppedSide = 32;

}  // namespace

PictureConverter::Planes PictureConverter::planesOf(const AVFrame& frame) {
    Planes planes;
    for (int i = 0; i < 4; ++i) {
        planes.data[i] = frame.data[i];
        planes.linesize[i] = frame.linesize[i];
    }
    return planes;
}

bool PictureConverter::movePlanesTo(int format, int x, int y, Planes& planes) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 ||
        (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) != 0) {
        return false;
    }
    if (x % (1 << desc->log2_chroma_w) != 0 || y % (1 << desc->log2_chroma_h) != 0) return false;
    int bytesPerSample[4] = {};
    for (int i = 0; i < desc->nb_components; ++i) {
        bytesPerSample[desc->comp[i].plane] = desc->comp[i].step;
    }
    for (int i = 0; i < 4 && planes.data[i] != nullptr; ++i) {
        const bool colour = i == 1 || i == 2;
        const int column = colour ? x >> desc->log2_chroma_w : x;
        const int row = colour ? y >> desc->log2_chroma_h : y;
        planes.data[i] += static_cast<std::ptrdiff_t>(row) * planes.linesize[i] +
                          static_cast<std::ptrdiff_t>(column) * bytesPerSample[i];
    }
    return true;
}

PictureConverter::PictureConverter() : scaled_(av_frame_alloc()) {}

PictureConverter::~PictureConverter() {
    for (auto& [shape, scaler] : cropScalers_) sws_freeContext(scaler);
    for (auto& [size, scaler] : rgbScalers_) sws_freeContext(scaler);
    av_frame_free(&scaled_);
    sws_freeContext(planeScaler_);
}

QSize PictureConverter::displaySize(const AVFrame& picture) {
    QSize size(picture.width, picture.height);
    const AVRational aspect = picture.sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
        double width = std::round(static_cast<double>(picture.width) * aspect.num / aspect.den);
        size.setWidth(std::max(1, static_cast<int>(std::min(width, 16384.0))));
    }
    return size;
}

bool PictureConverter::prepare(const Shape& shape) {
    if (shape == shape_) return true;  // never a real shape before the first picture
    sws_freeContext(planeScaler_);
    planeScaler_ = nullptr;
    shape_ = {};
    if (scaled_ == nullptr) return false;
    av_frame_unref(scaled_);
    const auto [width, height, format, fullRange, matrix, targetWidth, targetHeight] = shape;
    if (width != targetWidth || height != targetHeight) {
        // The planes keep their format and so their range: only the RGB step converts.
        planeScaler_ = makeScaler(width, height, format, targetWidth, targetHeight, format);
        scaled_->width = targetWidth;
        scaled_->height = targetHeight;
        scaled_->format = format;
        if (planeScaler_ == nullptr || av_frame_get_buffer(scaled_, 0) < 0) return false;
    }
    shape_ = shape;
    return true;
}

SwsContext* PictureConverter::rgbScaler(const Colours& colours, QSize size) {
    // A stream needs a few sizes (the picture, pieces of changed parts); the parts an
    // overlapping window uncovers can add more, which must not make the set (of about
    // 100 KiB a scaler) grow without end.
    constexpr std::size_t maxScalers = 32;
    if (colours != rgbColours_ || rgbScalers_.size() >= maxScalers) {
        for (auto& [key, scaler] : rgbScalers_) sws_freeContext(scaler);
        rgbScalers_.clear();
        rgbColours_ = colours;
    }
    const std::pair key{size.width(), size.height()};
    if (auto found = rgbScalers_.find(key); found != rgbScalers_.end()) return found->second;
    const auto [format, fullRange, matrix] = colours;
    SwsContext* scaler = makeScaler(size.width(), size.height(), format, size.width(),
                                    size.height(), AV_PIX_FMT_RGB32);
    if (scaler == nullptr) return nullptr;
    // An unspecified matrix falls back to the scaler's default (BT.601), as players do.
    sws_setColorspaceDetails(scaler, sws_getCoefficients(matrix), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    rgbScalers_.emplace(key, scaler);
    return scaler;
}

bool PictureConverter::convertWhole(const Planes& source, const Colours& colours, QSize size,
                                    const Target& target) {
    const int groups = size.width() - size.width() % pixelGroup;
    const int pairsOfRows = size.height() - size.height() % 2;
    if (groups > 0 && pairsOfRows > 0 &&
        !convertPiece(source, colours, {groups, pairsOfRows}, target.pixels, target.bytesPerLine)) {
        return false;
    }
    const int format = std::get<0>(colours);
    if (groups < size.width()) {
        Planes rest = source;
        if (!movePlanesTo(format, groups, 0, rest) ||
            !convertPieces(rest, colours, {size.width() - groups, size.height()},
                           {target.pixels + static_cast<std::ptrdiff_t>(groups) * 4,
                            target.bytesPerLine,
                            {}})) {
            return false;
        }
    }
    if (groups == 0 || pairsOfRows == size.height()) return true;
    Planes lastRow = source;
    return movePlanesTo(format, 0, pairsOfRows, lastRow) &&
           convertPieces(
               lastRow, colours, {groups, 1},
               {target.pixels + static_cast<std::ptrdiff_t>(pairsOfRows) * target.bytesPerLine,
                target.bytesPerLine,
                {}});
}

namespace {

// Cuts [0, length) into pieces, calling `piece(start, length)` for each until one fails:
// pieces of a group (or, `doubling`, of the most groups in a power of two up to `longest`),
// then the rest as one more group that overlaps the piece before it (its pixels come out the
// same twice), so that a few piece sizes serve every length; a length below a group goes in
// one piece. An odd last row or column goes alone: the fast YUV to RGB takes pairs of rows,
// and an overlapping group has to start on a pixel with a colour sample of its own.
template <class Piece>
bool forEachPiece(int length, int group, int longest, bool doubling, Piece&& piece) {
    const int pairs = length > 1 ? length & ~1 : length;
    if (pairs < group) {
        if (pairs > 0 && !piece(0, pairs)) return false;
    } else {
        for (int at = 0; at < pairs;) {
            const int remaining = pairs - at;
            if (remaining < group) {
                if (!piece(pairs - group, group)) return false;
                break;
            }
            int size = group;
            while (doubling && size * 2 <= std::min(remaining, longest)) size *= 2;
            if (!piece(at, size)) return false;
            at += size;
        }
    }
    return pairs == length || piece(pairs, 1);
}

}  // namespace

bool PictureConverter::convertPieces(const Planes& source, const Colours& colours, QSize size,
                                     const Target& target) {
    const int format = std::get<0>(colours);
    return forEachPiece(size.height(), rowsPerPiece, rowsPerPiece, false, [&](int top, int rows) {
        return forEachPiece(
            size.width(), pixelGroup, maxPieceWidth, true, [&](int left, int columns) {
                Planes piece = source;
                if (!movePlanesTo(format, left, top, piece)) return false;
                std::uint8_t* pixels = target.pixels +
                                       static_cast<std::ptrdiff_t>(top) * target.bytesPerLine +
                                       static_cast<std::ptrdiff_t>(left) * 4;
                return convertPiece(piece, colours, {columns, rows}, pixels, target.bytesPerLine);
            });
    });
}

bool PictureConverter::convertPiece(const Planes& source, const Colours& colours, QSize size,
                                    std::uint8_t* pixels, int bytesPerLine) {
    SwsContext* scaler = rgbScaler(colours, size);
    if (scaler == nullptr) return false;
    const int lines[4] = {bytesPerLine, 0, 0, 0};
    if (size.width() % pixelGroup == 0) {
        std::uint8_t* const planes[4] = {pixels, nullptr, nullptr, nullptr};
        return sws_scale(scaler, source.data, source.linesize, 0, size.height(), planes, lines) > 0;
    }
    // Narrower than a group: converted into rows of a whole group, then only it is copied.
    std::uint8_t* const scratch[4] = {reinterpret_cast<std::uint8_t*>(groupScratch_.data()),
                                      nullptr, nullptr, nullptr};
    const int scratchLines[4] = {pixelGroup * 4, 0, 0, 0};
    if (sws_scale(scaler, source.data, source.linesize, 0, size.height(), scratch, scratchLines) <=
        0) {
        return false;
    }
    for (int row = 0; row < size.height(); ++row) {
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(row) * bytesPerLine,
                    groupScratch_.data() + static_cast<std::size_t>(row) * pixelGroup,
                    static_cast<std::size_t>(size.width()) * 4);
    }
    return true;
}

bool PictureConverter::convertInto(const AVFrame& picture, const Target& target) {
    if (picture.width <= 0 || picture.height <= 0 || target.size.isEmpty() ||
        target.pixels == nullptr || target.bytesPerLine < target.size.width() * 4) {
        return false;
    }
    const Colours colours{picture.format, isFullRange(picture), picture.colorspace};
    if (!prepare({picture.width, picture.height, picture.format, std::get<1>(colours),
                  picture.colorspace, target.size.width(), target.size.height()})) {
        return false;
    }
    const AVFrame* source = &picture;
    if (planeScaler_ != nullptr) {
        if (sws_scale(planeScaler_, picture.data, picture.linesize, 0, picture.height,
                      scaled_->data, scaled_->linesize) <= 0) {
            return false;
        }
        source = scaled_;
    }
    return convertWhole(planesOf(*source), colours, target.size, target);
}

bool PictureConverter::convertAreaInto(const AVFrame& picture, const QRect& area,
                                       const Target& target) {
    if (area.isEmpty() || !QRect(0, 0, picture.width, picture.height).contains(area) ||
        target.size != area.size() || target.pixels == nullptr ||
        target.bytesPerLine < target.size.width() * 4) {
        return false;
    }
    Planes planes = planesOf(picture);
    if (!movePlanesTo(picture.format, area.x(), area.y(), planes)) return false;
    return convertPieces(planes, {picture.format, isFullRange(picture), picture.colorspace},
                         area.size(), target);
}

SwsContext* PictureConverter::cropScaler(QSize source, QSize target) {
    // A moving change makes crops of a few sizes; changes all over the picture make more,
    // which must not make the set grow without end.
    constexpr std::size_t maxScalers = 48;
    if (cropScalers_.size() >= maxScalers) {
        for (auto& [shape, scaler] : cropScalers_) sws_freeContext(scaler);
        cropScalers_.clear();
    }
    const std::tuple key{source.width(), source.height(), target.width(), target.height()};
    if (auto found = cropScalers_.find(key); found != cropScalers_.end()) return found->second;
    SwsContext* scaler = makeScaler(source.width(), source.height(), AV_PIX_FMT_GRAY8,
                                    target.width(), target.height(), AV_PIX_FMT_GRAY8);
    if (scaler != nullptr) cropScalers_.emplace(key, scaler);
    return scaler;
}

bool PictureConverter::convertScaledAreaInto(const AVFrame& picture, QSize size, const QRect& area,
                                             const Target& target) {
    if (size == QSize(picture.width, picture.height)) {
        return convertAreaInto(picture, area, target);
    }
    const AVPixFmtDescriptor* desc = threeBytePlanes(picture.format);
    if (desc == nullptr || area.isEmpty() || !QRect(QPoint(), size).contains(area) ||
        target.size != area.size() || target.pixels == nullptr ||
        target.bytesPerLine < target.size.width() * 4 ||
        std::min({picture.width, picture.height, size.width(), size.height()}) <
            smallestCroppedSide) {
        return false;
    }
    if (area.x() % (1 << desc->log2_chroma_w) != 0 || area.y() % (1 << desc->log2_chroma_h) != 0) {
        return false;
    }
    Planes scaled;
    for (int plane = 0; plane < 3; ++plane) {
        const int shiftX = plane == 0 ? 0 : desc->log2_chroma_w;
        const int shiftY = plane == 0 ? 0 : desc->log2_chroma_h;
        const ScaleAxis across(AV_CEIL_RSHIFT(picture.width, shiftX),
                               AV_CEIL_RSHIFT(size.width(), shiftX));
        const ScaleAxis down(AV_CEIL_RSHIFT(picture.height, shiftY),
                             AV_CEIL_RSHIFT(size.height(), shiftY));
        const ScaleAxis::Span columns{area.x() >> shiftX,
                                      AV_CEIL_RSHIFT(area.x() + area.width(), shiftX)};
        const ScaleAxis::Span rows{area.y() >> shiftY,
                                   AV_CEIL_RSHIFT(area.y() + area.height(), shiftY)};
        const ScaleAxis::Crop x = across.cropFor(columns);
        const ScaleAxis::Crop y = down.cropFor(rows);
        SwsContext* scaler =
            cropScaler({x.source.size(), y.source.size()}, {x.target.size(), y.target.size()});
        if (scaler == nullptr) return false;
        // Room for the scaler's vector stores past the end of a row.
        ScratchPlane& scratch = cropPlanes_[static_cast<std::size_t>(plane)];
        scratch.stride = (x.target.size() + 64 + 63) / 64 * 64;
        const auto bytes = static_cast<std::size_t>(scratch.stride) * (y.target.size() + 1);
        if (scratch.bytes.size() < bytes) scratch.bytes.resize(bytes);
        const std::uint8_t* const from[4] = {
            picture.data[plane] +
                static_cast<std::ptrdiff_t>(y.source.begin) * picture.linesize[plane] +
                x.source.begin,
            nullptr, nullptr, nullptr};
        const int fromLines[4] = {picture.linesize[plane], 0, 0, 0};
        std::uint8_t* const to[4] = {scratch.bytes.data(), nullptr, nullptr, nullptr};
        const int toLines[4] = {scratch.stride, 0, 0, 0};
        if (sws_scale(scaler, from, fromLines, 0, y.source.size(), to, toLines) <= 0) return false;
        scaled.data[plane] =
            scratch.bytes.data() +
            static_cast<std::ptrdiff_t>(rows.begin - y.target.begin) * scratch.stride +
            (columns.begin - x.target.begin);
        scaled.linesize[plane] = scratch.stride;
    }
    return convertPieces(scaled, {picture.format, isFullRange(picture), picture.colorspace},
                         area.size(), target);
}

QRect PictureConverter::scaledArea(const AVFrame& picture, QSize size, const QRect& area) {
    const QRect whole(QPoint(), size);
    const AVPixFmtDescriptor* desc = threeBytePlanes(picture.format);
    if (desc == nullptr) return whole;
    QRect reached;
    for (const bool colour : {false, true}) {
        const int shiftX = colour ? desc->log2_chroma_w : 0;
        const int shiftY = colour ? desc->log2_chroma_h : 0;
        // Colour samples cover 2 x 2 pixels of 4:2:0: those of the area, in their plane.
        const ScaleAxis::Span columns =
            ScaleAxis(AV_CEIL_RSHIFT(picture.width, shiftX), AV_CEIL_RSHIFT(size.width(), shiftX))
                .reach({area.x() >> shiftX, AV_CEIL_RSHIFT(area.x() + area.width(), shiftX)});
        const ScaleAxis::Span rows =
            ScaleAxis(AV_CEIL_RSHIFT(picture.height, shiftY), AV_CEIL_RSHIFT(size.height(), shiftY))
                .reach({area.y() >> shiftY, AV_CEIL_RSHIFT(area.y() + area.height(), shiftY)});
        reached |= QRect(QPoint(columns.begin << shiftX, rows.begin << shiftY),
                         QPoint((columns.end << shiftX) - 1, (rows.end << shiftY) - 1));
    }
    // Out to pixels with colour samples of their own, so that areas joined in a region cut
    // each other there too.
    const int stepX = 1 << desc->log2_chroma_w;
    const int stepY = 1 << desc->log2_chroma_h;
    const int left = reached.left() / stepX * stepX;
    const int top = reached.top() / stepY * stepY;
    const int right = (reached.right() + stepX) / stepX * stepX;
    const int bottom = (reached.bottom() + stepY) / stepY * stepY;
    return QRect(left, top, right - left, bottom - top).intersected(whole);
}

namespace {

// Scaled areas are widened out to cells of this many pixels (even, so that the cells start on
// pixels with colour samples of their own), so that the areas of changes all over a picture
// join into a few parts instead of a band of thin slivers at every edge of each, every sliver
// scaled from a crop with the filter's reach around it.
constexpr int cellSide = 16;

QRect onCells(const QRect& area, const QRect& whole) {
    const int left = area.left() / cellSide * cellSide;
    const int top = area.top() / cellSide * cellSide;
    const int right = (area.right() / cellSide + 1) * cellSide;
    const int bottom = (area.bottom() / cellSide + 1) * cellSide;
    return QRect(left, top, right - left, bottom - top).intersected(whole);
}

}  // namespace

QRegion PictureConverter::scaledRegion(const AVFrame& picture, QSize size, const QRegion& changed) {
    const QRect whole(QPoint(), size);
    QRegion reached;
    for (const QRect& part : changed) reached += onCells(scaledArea(picture, size, part), whole);
    // Each part is scaled from a crop with the filter's reach around it, in a few calls of
    // the scaler per plane, which cost about as much as scaling this many more pixels, and a
    // pixel of a part costs about twice one of the whole: parts are joined into one where
    // that costs less (but for half the picture or more), and the whole picture is converted
    // at once when that costs less than the parts.
    constexpr qint64 pixelsPerPart = 32768;
    const auto pixelsOf = [](const QRect& part) {
        return qint64(part.width()) * part.height();
    };
    qint64 pixels = 0;
    for (const QRect& part : reached) pixels += pixelsOf(part);
    const qint64 half = pixelsOf(whole) / 2;
    const QRect bounds = reached.boundingRect();
    if (pixelsOf(bounds) <= half &&
        pixelsOf(bounds) - pixels <= (reached.rectCount() - 1) * pixelsPerPart) {
        return bounds;
    }
    if (pixels > half || pixels + reached.rectCount() * pixelsPerPart > pixelsOf(whole)) {
        return QRegion(whole);
    }
    return reached;
}

QImage PictureConverter::convert(const AVFrame& picture, QSize size) {
    if (size.isEmpty()) size = QSize(picture.width, picture.height);
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return {};
    if (!convertInto(picture, {image.bits(), static_cast<int>(image.bytesPerLine()), size})) {
        return {};
    }
    return image;
}

}  // namespace sonorvale::student
