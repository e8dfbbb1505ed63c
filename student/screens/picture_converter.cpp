/*
 * Converts decoded frames to RGB32 with scalers and frame descriptions that are kept from one call
 * to the next. convertInto() checks its input, has prepare() supply scalers for the picture's
 * shape, runs the scaling pass if there is one, and lets wrapTarget() present the caller's memory
 * as a frame for the RGB pass. convert() is the same path with a new QImage as the target. A
 * failure at any step ends in false or a null image.
 */
#include "student/screens/picture_converter.hpp"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/opt.h>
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
            // An unspecified range counts as limited: in 8-bit video luma 16 then becomes black
            // and 235 white.
            return picture.color_range == AVCOL_RANGE_JPEG;
    }
}

// The target's memory belongs to the caller.
void keepMemory(void*, std::uint8_t*) {}

// Returns a ready scaler that the caller must free, or null with nothing left allocated. The
// options only take effect when set before sws_init_context().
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

}  // namespace

PictureConverter::PictureConverter() : scaled_(av_frame_alloc()), target_(av_frame_alloc()) {}

// The free functions accept null, so this also holds after a failed allocation or when nothing was
// ever converted. Freeing target_ leaves the caller's pixels alone, because its buffer is released
// through keepMemory().
PictureConverter::~PictureConverter() {
    av_frame_free(&target_);
    av_frame_free(&scaled_);
    sws_freeContext(planeScaler_);
    sws_freeContext(scaler_);
}

QSize PictureConverter::displaySize(const AVFrame& picture) {
    QSize size(picture.width, picture.height);
    const AVRational aspect = picture.sample_aspect_ratio;
    // An unknown aspect has a zero numerator and leaves the size as it is. With 16:15, a 720x576
    // picture becomes 720 * 16 / 15 = 768 wide.
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
        double width = std::round(static_cast<double>(picture.width) * aspect.num / aspect.den);
        // Limited while still a double, since converting a value too large for int is undefined;
        // the lower bound keeps extreme ratios from giving width 0.
        size.setWidth(std::max(1, static_cast<int>(std::min(width, 16384.0))));
    }
    return size;
}

// A non-null scaler_ marks the whole set as usable: it is cleared first and made last, so after a
// failure the next call builds again whatever shape_ holds. A null planeScaler_ beside it means
// that no scaling is needed.
bool PictureConverter::prepare(const Shape& shape) {
    if (scaler_ != nullptr && shape == shape_) return true;
    sws_freeContext(scaler_);
    sws_freeContext(planeScaler_);
    scaler_ = nullptr;
    planeScaler_ = nullptr;
    // The old buffer must go before av_frame_get_buffer(), which would leak it.
    av_frame_unref(scaled_);
    const auto [width, height, format, fullRange, matrix, targetWidth, targetHeight] = shape;
    if (scaled_ == nullptr) return false;
    if (width != targetWidth || height != targetHeight) {
        // The planes keep their format and so their range: only the RGB step converts.
        planeScaler_ = makeScaler(width, height, format, targetWidth, targetHeight, format);
        scaled_->width = targetWidth;
        scaled_->height = targetHeight;
        scaled_->format = format;
        if (planeScaler_ == nullptr || av_frame_get_buffer(scaled_, 0) < 0) return false;
    }
    // Source and target sizes are equal here, because any scaling has been done by planeScaler_
    // before.
    scaler_ =
        makeScaler(targetWidth, targetHeight, format, targetWidth, targetHeight, AV_PIX_FMT_RGB32);
    if (scaler_ == nullptr) return false;
    // An unspecified matrix falls back to the scaler's default (BT.601), as players do.
    sws_setColorspaceDetails(scaler_, sws_getCoefficients(matrix), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    shape_ = shape;
    return true;
}

bool PictureConverter::wrapTarget(const Target& target) {
    if (target_ == nullptr) return false;
    // An unreferenced frame has no buf[0], so it is described anew even when the same memory comes
    // again.
    if (target_->buf[0] != nullptr && target_->data[0] == target.pixels &&
        target_->linesize[0] == target.bytesPerLine && target_->width == target.size.width() &&
        target_->height == target.size.height()) {
        return true;
    }
    av_frame_unref(target_);
    const auto bytes = static_cast<std::size_t>(target.bytesPerLine) *
                       static_cast<std::size_t>(target.size.height());
    // sws_scale_frame() allocates an output of its own for a frame without a buffer, and the
    // pixels would then miss the caller's memory. The size counts whole rows, including padding at
    // their ends.
    target_->buf[0] = av_buffer_create(target.pixels, bytes, keepMemory, nullptr, 0);
    if (target_->buf[0] == nullptr) return false;
    target_->data[0] = target.pixels;
    target_->linesize[0] = target.bytesPerLine;
    target_->width = target.size.width();
    target_->height = target.size.height();
    target_->format = AV_PIX_FMT_RGB32;
    return true;
}

bool PictureConverter::convertInto(const AVFrame& picture, const Target& target) {
    // RGB32 takes four bytes a pixel, so a 100 pixel wide target needs rows at least 400 bytes
    // apart; shorter or negative strides are refused before anything is written.
    if (picture.width <= 0 || picture.height <= 0 || target.size.isEmpty() ||
        target.pixels == nullptr || target.bytesPerLine < target.size.width() * 4) {
        return false;
    }
    if (!prepare({picture.width, picture.height, picture.format, isFullRange(picture),
                  picture.colorspace, target.size.width(), target.size.height()})) {
        return false;
    }
    const AVFrame* source = &picture;
    if (planeScaler_ != nullptr) {
        // sws_scale() returns the number of rows written, so zero is a failure too.
        if (sws_scale(planeScaler_, picture.data, picture.linesize, 0, picture.height,
                      scaled_->data, scaled_->linesize) <= 0) {
            return false;
        }
        source = scaled_;
    }
    if (!wrapTarget(target)) return false;
    const bool converted = sws_scale_frame(scaler_, target_, source) >= 0;
    // The scaler may hand the picture's side data and metadata on to the target; they are
    // not wanted there and must not pile up picture after picture.
    if (target_->nb_side_data > 0 || target_->metadata != nullptr) av_frame_unref(target_);
    return converted;
}

QImage PictureConverter::convert(const AVFrame& picture, QSize size) {
    // Falls back to the stored size, without the aspect correction of displaySize(). The second
    // check catches a picture that has no size either.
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
