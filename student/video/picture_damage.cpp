#include "student/video/picture_damage.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace sonorvale::student::PictureDamage {
namespace {

// Formats whose planes hold one byte per sample, so that a tile's part of each plane is a
// plain run of bytes per row.
const AVPixFmtDescriptor* byteSampledPlanar(int format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (desc == nullptr) return nullptr;
    constexpr auto excluded = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                              AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BE;
    if ((desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || (desc->flags & excluded) != 0) {
        return nullptr;
    }
    for (int i = 0; i < desc->nb_components; ++i) {
        if (desc->comp[i].depth != 8 || desc->comp[i].step != 1) return nullptr;
    }
    return desc;
}

bool comparable(const AVFrame& shown, const AVFrame& next) {
    return shown.width == next.width && shown.height == next.height &&
           shown.format == next.format && shown.color_range == next.color_range &&
           shown.colorspace == next.colorspace &&
           av_cmp_q(shown.sample_aspect_ratio, next.sample_aspect_ratio) == 0;
}

// One plane of both pictures. Its rows and columns are the picture's, divided by the chroma
// subsampling for the colour planes.
struct Plane {
    const std::uint8_t* shown;
    const std::uint8_t* next;
    int shownStride;
    int nextStride;
    int shiftX;
    int shiftY;
    int width;
    int height;
};

// Marks the tiles of the band of picture rows [top, top + rows) that differ in `plane`. Row
// by row: a row the same from end to end costs one comparison, and tiles already marked are
// not compared again.
void markChangedTiles(const Plane& plane, int top, int rows, std::vector<char>& changed) {
    const int tileBytes = tileWidth >> plane.shiftX;
    const int first = top >> plane.shiftY;
    const int end = std::min(plane.height, (top + rows + (1 << plane.shiftY) - 1) >> plane.shiftY);
    for (int row = first; row < end; ++row) {
        const std::uint8_t* shown =
            plane.shown + static_cast<std::ptrdiff_t>(row) * plane.shownStride;
        const std::uint8_t* next = plane.next + static_cast<std::ptrdiff_t>(row) * plane.nextStride;
        if (std::memcmp(shown, next, static_cast<std::size_t>(plane.width)) == 0) continue;
        for (std::size_t tile = 0; tile < changed.size(); ++tile) {
            if (changed[tile] != 0) continue;
            const int left = static_cast<int>(tile) * tileBytes;
            const int bytes = std::min(tileBytes, plane.width - left);
            if (bytes > 0 &&
                std::memcmp(shown + left, next + left, static_cast<std::size_t>(bytes)) != 0) {
                changed[tile] = 1;
            }
        }
    }
}

}  // namespace

QRegion changedArea(const AVFrame& shown, const AVFrame& next) {
    const QRect whole(0, 0, next.width, next.height);
    const AVPixFmtDescriptor* desc = byteSampledPlanar(next.format);
    if (desc == nullptr || !comparable(shown, next) || whole.isEmpty()) return QRegion(whole);

    std::vector<Plane> planes;
    const int planeCount = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(next.format));
    for (int i = 0; i < planeCount; ++i) {
        if (shown.data[i] == nullptr || next.data[i] == nullptr) return QRegion(whole);
        // The two colour planes are subsampled; luma and alpha are not.
        const bool colour = i == 1 || i == 2;
        const int shiftX = colour ? desc->log2_chroma_w : 0;
        const int shiftY = colour ? desc->log2_chroma_h : 0;
        planes.push_back({shown.data[i], next.data[i], shown.linesize[i], next.linesize[i], shiftX,
                          shiftY, AV_CEIL_RSHIFT(next.width, shiftX),
                          AV_CEIL_RSHIFT(next.height, shiftY)});
    }

    std::vector<QRect> runs;
    std::vector<char> changed(static_cast<std::size_t>((next.width + tileWidth - 1) / tileWidth));
    for (int y = 0; y < next.height; y += tileHeight) {
        const int height = std::min(tileHeight, next.height - y);
        std::fill(changed.begin(), changed.end(), 0);
        for (const Plane& plane : planes) markChangedTiles(plane, y, height, changed);
        int runStart = -1;
        for (std::size_t tile = 0; tile <= changed.size(); ++tile) {
            const int x = static_cast<int>(tile) * tileWidth;
            const bool marked = tile < changed.size() && changed[tile] != 0;
            if (marked && runStart < 0) runStart = x;
            if (!marked && runStart >= 0) {
                runs.emplace_back(runStart, y, std::min(x, next.width) - runStart, height);
                runStart = -1;
            }
        }
    }
    QRegion region;
    // Banded, sorted, of one height per band and never touching sideways, as setRects wants.
    region.setRects(runs.data(), static_cast<int>(runs.size()));
    return region;
}

}  // namespace sonorvale::student::PictureDamage
