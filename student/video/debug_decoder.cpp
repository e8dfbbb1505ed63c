/*
 * Keeps one decoder open across samples and replaces it when a sample's format is not accepted;
 * the newest picture is held until another succeeds, so it can be converted and saved at any later
 * call.
 */
#include "student/video/debug_decoder.hpp"

#include <QString>

namespace sonorvale::student {

void DebugDecoder::decode(const CompressedSample& sample) {
    if (!session_ || !session_->accepts(sample.format)) {
        session_.reset();
        auto opened = H264Decoder::open(sample.format, {.lowDelay = true});
        // The session stays empty, so the next sample tries to open one again.
        if (!opened) return;
        session_ = std::move(*opened);
    }
    auto picture = session_->decode(sample.data, sample.pts);
    if (!picture || !*picture) {
        ++errors_;
        return;
    }
    lastDecoded_ = std::move(*picture);
}

bool DebugDecoder::saveLastPicture(const std::string& path) {
    if (!lastDecoded_) return false;
    QImage image = converter_.convert(*lastDecoded_);
    if (image.isNull()) return false;
    return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace sonorvale::student
