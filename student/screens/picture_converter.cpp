#include "student/screens/picture_converter.hpp"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace sonorvale::student {
namespace {

// The deprecated full-range formats some encoders still tag their output with, as the plain
// format plus the range flag, which is how the scaler wants them.
AVPixelFormat withoutRangeAlias(AVPixelFormat format, bool& fullRange) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            fullRange = true;
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            fullRange = true;
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            fullRange = true;
            return AV_PIX_FMT_YUV444P;
        default:
            return format;
    }
}

}  // namespace

PictureConverter::~PictureConverter() {
    sws_freeContext(scaler_);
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

QImage PictureConverter::convert(const AVFrame& picture, QSize size) {
    if (picture.width <= 0 || picture.height <= 0) return {};
    if (size.isEmpty()) size = QSize(picture.width, picture.height);

    bool fullRange = picture.color_range == AVCOL_RANGE_JPEG;
    AVPixelFormat source = withoutRangeAlias(static_cast<AVPixelFormat>(picture.format), fullRange);
    scaler_ = sws_getCachedContext(scaler_, picture.width, picture.height, source, size.width(),
                                   size.height(), AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr,
                                   nullptr);
    if (scaler_ == nullptr) return {};
    // An unspecified matrix falls back to the scaler's default (BT.601), as other players do.
    const int* matrix = sws_getCoefficients(picture.colorspace);
    sws_setColorspaceDetails(scaler_, matrix, fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return {};
    std::uint8_t* destination[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    int rows =
        sws_scale(scaler_, picture.data, picture.linesize, 0, picture.height, destination, strides);
    if (rows <= 0) return {};
    return image;
}

}  // namespace sonorvale::student
