#include "student/screens/picture_converter.hpp"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace sonorvale::student {
namespace {

// Enough to convert a 2160p picture in a few milliseconds; more threads gain little.
constexpr int scalerThreads = 4;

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

void freeFrame(void* frame) {
    auto* owned = static_cast<AVFrame*>(frame);
    av_frame_free(&owned);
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

bool PictureConverter::prepare(const Shape& shape) {
    if (scaler_ != nullptr && shape == shape_) return true;
    sws_freeContext(scaler_);
    scaler_ = sws_alloc_context();
    if (scaler_ == nullptr) return false;
    const auto [width, height, format, fullRange, matrix, targetWidth, targetHeight] = shape;
    av_opt_set_int(scaler_, "srcw", width, 0);
    av_opt_set_int(scaler_, "srch", height, 0);
    av_opt_set_int(scaler_, "src_format", format, 0);
    av_opt_set_int(scaler_, "dstw", targetWidth, 0);
    av_opt_set_int(scaler_, "dsth", targetHeight, 0);
    av_opt_set_int(scaler_, "dst_format", AV_PIX_FMT_RGB32, 0);
    av_opt_set_int(scaler_, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(scaler_, "threads", scalerThreads, 0);
    if (sws_init_context(scaler_, nullptr, nullptr) < 0) {
        sws_freeContext(scaler_);
        scaler_ = nullptr;
        return false;
    }
    // An unspecified matrix falls back to the scaler's default (BT.601), as players do.
    sws_setColorspaceDetails(scaler_, sws_getCoefficients(matrix), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    shape_ = shape;
    return true;
}

QImage PictureConverter::convert(const AVFrame& picture, QSize size) {
    if (picture.width <= 0 || picture.height <= 0) return {};
    if (size.isEmpty()) size = QSize(picture.width, picture.height);
    if (!prepare({picture.width, picture.height, picture.format, isFullRange(picture),
                  picture.colorspace, size.width(), size.height()})) {
        return {};
    }

    AVFrame* converted = av_frame_alloc();
    if (converted == nullptr) return {};
    converted->width = size.width();
    converted->height = size.height();
    converted->format = AV_PIX_FMT_RGB32;
    if (av_frame_get_buffer(converted, 0) < 0) {
        freeFrame(converted);
        return {};
    }
    if (sws_scale_frame(scaler_, converted, &picture) < 0) {
        freeFrame(converted);
        return {};
    }
    return QImage(converted->data[0], size.width(), size.height(), converted->linesize[0],
                  QImage::Format_RGB32, freeFrame, converted);
}

}  // namespace sonorvale::student
