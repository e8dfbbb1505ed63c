#include "student/video/video_renderer.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/video/h264.hpp"
#include "student/platform/log_categories.hpp"

namespace sonorvale::student {
namespace {

std::optional<std::string> dumpPathFromEnvironment() {
    const char* value = std::getenv("SONORVALE_DUMP_FRAME");
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Stores `nal` as the current parameter set unless it is the same one byte for byte; a new
// one invalidates the format built from the old.
void remember(std::optional<Bytes>& current, ByteView nal,
              std::shared_ptr<const VideoFormat>& format) {
    if (current && std::ranges::equal(*current, nal)) return;
    current.emplace(nal.begin(), nal.end());
    format.reset();
}

}  // namespace

VideoRenderer::VideoRenderer(MainQueue& mainQueue)
    : mainQueue_(mainQueue), dumpPath_(dumpPathFromEnvironment()) {
    if (dumpPath_) debugDecoder_.emplace();
}

VideoRenderer::~VideoRenderer() = default;

void VideoRenderer::feed(Bytes data) {
    queue_.post([this, data = std::move(data)] {
        for (const TSDemuxer::Frame& frame : demuxer_.feed(data)) decodeFrame(frame);
    });
}

void VideoRenderer::reset() {
    queue_.post([this] { resetOnQueue(); });
}

void VideoRenderer::attach(std::vector<std::shared_ptr<VideoSink>> layers) {
    auto list = std::make_shared<const Layers>(std::move(layers));
    queue_.sync([this, &list] { attachOnQueue(std::move(list)); });
}

VideoRenderer::DumpResult VideoRenderer::dumpLastFrame() {
    DumpResult result;
    queue_.sync([this, &result] {
        if (!dumpPath_ || !debugDecoder_) return;
        result.saved = debugDecoder_->saveLastPicture(*dumpPath_);
        result.decodeErrors = debugDecoder_->errors();
    });
    return result;
}

void VideoRenderer::decodeFrame(const TSDemuxer::Frame& frame) {
    const bool keyframe = classify(frame);
    if (!ensureFormat()) return;
    if (kept_.empty()) return;  // parameter sets only: nothing to show
    if (waitingKeyframe_) {
        if (!keyframe) return;
        waitingKeyframe_ = false;
    }
    Sample sample = makeSample(frame, keyframe);
    if (debugDecoder_) debugDecoder_->decode(*sample);
    cacheSample(sample);
    handToLayers(std::move(sample));
}

bool VideoRenderer::classify(const TSDemuxer::Frame& frame) {
    kept_.clear();
    bool keyframe = false;
    for (ByteView nal : H264::splitAnnexB(frame.data)) {
        switch (H264::nalType(nal)) {
            case H264::idrSlice:
                keyframe = true;
                kept_.push_back(nal);
                break;
            case H264::sps:
                remember(sps_, nal, format_);
                break;
            case H264::pps:
                remember(pps_, nal, format_);
                break;
            case H264::accessUnitDelimiter:
            case H264::fillerData:
                break;
            default:
                kept_.push_back(nal);
                break;
        }
    }
    return keyframe;
}

bool VideoRenderer::ensureFormat() {
    if (format_) return true;
    if (!sps_ || !pps_) return false;
    // A new format, whether it can be built or not, means the next picture must be a key
    // frame: nothing decoded under the old parameter sets is a valid reference any more.
    waitingKeyframe_ = true;
    auto format = VideoFormat::make(*sps_, *pps_);
    if (!format) return false;  // tried again with the next frame
    format_ = std::make_shared<const VideoFormat>(std::move(*format));
    return true;
}

VideoRenderer::Sample VideoRenderer::makeSample(const TSDemuxer::Frame& frame,
                                                bool keyframe) const {
    return std::make_shared<const CompressedSample>(
        CompressedSample{.data = H264::toLengthPrefixed(kept_),
                         .format = format_,
                         .pts = frame.pts,
                         .keyframe = keyframe});
}

void VideoRenderer::cacheSample(const Sample& sample) {
    const std::size_t size = sample->data.size();
    if (sample->keyframe) {
        gop_.assign(1, sample);
        gopBytes_ = size;
        return;
    }
    if (gop_.empty()) return;  // emptied: stays so until the next key frame
    if (gop_.size() < maxGopFrames && gopBytes_ + size <= maxGopBytes) {
        gop_.push_back(sample);
        gopBytes_ += size;
        return;
    }
    gop_.clear();
    gopBytes_ = 0;
}

void VideoRenderer::handToLayers(Sample sample) {
    const bool isFirst = !gotFirstFrame_;
    gotFirstFrame_ = true;
    onMain([this, layers = layers_, sample = std::move(sample), isFirst] {
        for (const auto& layer : *layers) {
            if (layer->status() != VideoSink::Status::failed) {
                layer->enqueue(sample);
                continue;
            }
            // The layer stopped decoding; after the flush it can only start again at a key
            // frame, and so must every other layer for the cache to stay replayable.
            qCWarning(lcVideo).noquote()
                << "display layer failed (" << QString::fromStdString(layer->error().value_or(""))
                << "); restarting it at the next key frame";
            layer->flush();
            queue_.post([this] { resynchronise(); });
        }
        if (onFrameEnqueued) onFrameEnqueued();
        if (isFirst && onFirstFrame) onFirstFrame();
    });
}

void VideoRenderer::resynchronise() {
    waitingKeyframe_ = true;
    gop_.clear();
    gopBytes_ = 0;
}

void VideoRenderer::attachOnQueue(std::shared_ptr<const Layers> layers) {
    std::shared_ptr<const Layers> old = std::exchange(layers_, std::move(layers));
    Layers added;
    for (const auto& layer : *layers_) {
        if (std::ranges::find(*old, layer) == old->end()) added.push_back(layer);
    }
    // Display layers own widgets: the last reference to a replaced list goes on the main thread.
    mainQueue_.post([old = std::move(old)] {});

    if (added.empty() || !gotFirstFrame_) return;
    if (gop_.empty()) {
        // Nothing to replay: every layer restarts at the next key frame.
        waitingKeyframe_ = true;
        gotFirstFrame_ = false;
        return;
    }
    onMain([this, added = std::move(added), gop = gop_] {
        for (const auto& layer : added) {
            if (layer->status() == VideoSink::Status::failed) continue;
            for (const Sample& sample : gop) layer->enqueue(sample);
        }
        if (onFirstFrame) onFirstFrame();
    });
}

void VideoRenderer::resetOnQueue() {
    demuxer_.reset();
    sps_.reset();
    pps_.reset();
    format_.reset();
    waitingKeyframe_ = true;
    gotFirstFrame_ = false;
    gop_.clear();
    gopBytes_ = 0;
    mainQueue_.post([layers = layers_] {
        for (const auto& layer : *layers) layer->flushAndRemoveImage();
    });
}

void VideoRenderer::onMain(std::function<void()> work) {
    mainQueue_.post([alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
        if (!alive.expired()) work();
    });
}

}  // namespace sonorvale::student
