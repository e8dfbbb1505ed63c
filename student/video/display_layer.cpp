/*
 * Carries samples from the main thread to a decoding worker and the finished pictures back.
 * enqueue() stamps each sample with the current generation and its arrival time; on the worker,
 * take() drops outdated or late ones, decode() turns the others into pictures and puts them in
 * waiting_, and showNext() on the main thread hands them to the widget one at a time. flush()
 * raises the generation, which invalidates what is still under way, and posts a reset of the
 * worker's own state. A failure is reported back to the main thread and lasts until the next
 * flush.
 */
#include "student/video/display_layer.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
}

#include "student/platform/log_categories.hpp"
#include "student/video/picture_damage.hpp"

namespace sonorvale::student {

DisplayLayer::DisplayLayer(MainQueue& mainQueue, QWidget* parent, Clock now)
    : mainQueue_(mainQueue), now_(std::move(now)), widget_(new VideoWidget(parent)) {
    widget_->onConversionFailed = [alive = std::weak_ptr<int>(alive_),
                                   this](const std::string& message) {
        if (alive.expired() || status_ == Status::failed) return;
        // The renderer flushes a failed layer and resumes at the next key frame.
        qCWarning(lcVideo).noquote() << "decoding failed:" << QString::fromStdString(message);
        status_ = Status::failed;
        error_ = message;
    };
}

DisplayLayer::~DisplayLayer() {
    if (!widget_) return;
    // Without a parent the widget belongs to the layer. With one it may outlive the layer, so its
    // callback into the layer is taken away.
    if (widget_->parent() == nullptr) {
        delete widget_.data();
    } else {
        widget_->onConversionFailed = nullptr;
    }
}

void DisplayLayer::setVideoGravity(VideoGravity gravity) {
    if (widget_) widget_->setGravity(gravity);
}

QImage DisplayLayer::picture() const {
    return widget_ ? widget_->picture() : QImage();
}

void DisplayLayer::enqueue(std::shared_ptr<const CompressedSample> sample) {
    if (status_ == Status::failed || !sample || !sample->format) return;
    status_ = Status::rendering;
    // Counted before posting, so that the worker's decrement cannot come first.
    pending_.fetch_add(1);
    decodeWorker_.post(
        [this, sample = std::move(sample), generation = generation_.load(), enqueuedAt = now_()] {
            pending_.fetch_sub(1);
            take(*sample, generation, enqueuedAt);
        });
}

void DisplayLayer::flush() {
    // Raised before anything else, so samples already queued on the worker are turned away by
    // take().
    generation_.fetch_add(1);
    status_ = Status::unknown;
    error_.reset();
    {
        std::lock_guard lock(mutex_);
        waiting_.clear();
    }
    // This state belongs to the worker and is reset there, without a lock; samples enqueued after
    // the flush are posted behind the reset.
    decodeWorker_.post([this] {
        decoder_.reset();
        handedOn_.reset();
        damageSchedule_.restart();
        frameThreads_ = 1;
        decodedSinceHandedOn_ = 0;
        errorsSincePicture_ = 0;
        failedGeneration_.reset();
        skippingToKeyframe_ = false;
    });
}

void DisplayLayer::flushAndRemoveImage() {
    flush();
    picturePts_.reset();
    if (widget_) widget_->clearPicture();
}

void DisplayLayer::take(const CompressedSample& sample, std::uint64_t generation,
                        std::chrono::steady_clock::time_point enqueuedAt) {
    // The main thread learns of a failure only later and may enqueue more until then; those
    // samples are dropped here.
    if (generation != generation_.load() || failedGeneration_ == generation) return;
    const auto waited = now_() - enqueuedAt;
    // A delta sample that waited 600 ms starts the skipping, and the next one is dropped too even
    // if it waited only 20 ms, as its references are missing. A key frame is taken however late it
    // is.
    if (!sample.keyframe && (skippingToKeyframe_ || waited > maxSampleWait)) {
        skippingToKeyframe_ = true;
        return;
    }
    skippingToKeyframe_ = false;
    if (sample.keyframe) {
        // A new decoder can only start at a key frame.
        const int wanted = speed_.threadsFor(frameThreads_);
        if (wanted != frameThreads_) {
            qCInfo(lcVideo) << "decoding with" << wanted << "frame threads from this key frame on";
            frameThreads_ = wanted;
            // With the old decoder gone, ensureDecoder() opens one with the new thread count and
            // does not put the count back to 1.
            decoder_.reset();
        }
    }
    decode(sample, generation, waited > behindAfter);
}

void DisplayLayer::decode(const CompressedSample& sample, std::uint64_t generation, bool behind) {
    if (!ensureDecoder(sample, generation)) return;

    const auto cpuBefore = DecodeSpeedMonitor::threadCpuTime();
    const auto started = now_();
    auto decoded = decoder_->decode(sample.data, sample.pts);
    const auto now = now_();
    // A decoder on this thread costs this thread's CPU time; a frame-threaded one works on
    // threads of its own, and costs the time this call waited for them.
    speed_.record(frameThreads_ == 1 ? DecodeSpeedMonitor::threadCpuTime() - cpuBefore
                                     : std::chrono::nanoseconds(now - started),
                  sample.pts);
    if (!decoded) {
        // A fatal error fails the layer at once; others are passed over until the fifth without a
        // picture in between.
        if (decoded.error().fatal || ++errorsSincePicture_ >= maxErrorsWithoutPicture) {
            fail(std::move(decoded.error().message), generation);
        }
        return;
    }
    if (!*decoded) return;  // the decoder holds it back for reordering
    errorsSincePicture_ = 0;
    ++decodedSinceHandedOn_;

    // Late: see behindAfter and maxPictureAge.
    if (behind && pending_.load() > 0 && now - lastHandedOn_ < maxPictureAge) return;
    lastHandedOn_ = now;
    std::optional<QRegion> changed;
    if (!comparePictures_.load()) {
        // Forgetting the reference keeps a later comparison from using a picture that is not the
        // one handed on just before.
        handedOn_.reset();
        damageSchedule_.restart();
    } else {
        const AVFrame& next = **decoded;
        if (handedOn_ && damageSchedule_.compareNext()) {
            changed = PictureDamage::changedArea(*handedOn_, next);
            damageSchedule_.found(*changed, QSize(next.width, next.height));
        }
        // The clone shares the picture's buffers, so the frame itself can move on to the main
        // thread. It is replaced even when the comparison was skipped, so `changed` refers to the
        // picture directly before.
        handedOn_.reset(av_frame_clone(&next));
    }
    Decoded picture{std::move(*decoded), generation, std::move(changed),
                    std::exchange(decodedSinceHandedOn_, 0)};
    bool post = false;
    {
        std::lock_guard lock(mutex_);
        // A non-empty queue already has a showNext() on its way, which posts itself again while
        // pictures remain.
        post = waiting_.empty();
        if (waiting_.size() == maxWaitingPictures) {
            // The oldest gives way: the one after it then changes from the picture before
            // it, and the decodes of both count.
            Decoded givenWay = std::move(waiting_.front());
            waiting_.pop_front();
            Decoded& after = waiting_.empty() ? picture : waiting_.front();
            after.decodedPictures += givenWay.decodedPictures;
            // If the oldest changed area A and the next one area B, the next now carries A + B; if
            // either is unknown, the result is unknown and the whole picture is repainted.
            if (after.changed) {
                after.changed = givenWay.changed
                                    ? std::optional<QRegion>(*after.changed + *givenWay.changed)
                                    : std::nullopt;
            }
        }
        waiting_.push_back(std::move(picture));
    }
    if (post) onMain([this] { showNext(); });
}

bool DisplayLayer::ensureDecoder(const CompressedSample& sample, std::uint64_t generation) {
    if (decoder_ && decoder_->accepts(sample.format)) return true;
    if (decoder_) frameThreads_ = 1;  // a new format is a new stream, learned afresh
    decoder_.reset();
    speed_.restart();
    errorsSincePicture_ = 0;
    auto opened = H264Decoder::open(sample.format, {.frameThreads = frameThreads_});
    if (!opened) {
        fail(std::move(opened.error().message), generation);
        return false;
    }
    decoder_ = std::move(*opened);
    return true;
}

void DisplayLayer::fail(std::string message, std::uint64_t generation) {
    failedGeneration_ = generation;
    decoder_.reset();
    reportFailure(std::move(message), generation);
}

void DisplayLayer::reportFailure(std::string message, std::uint64_t generation) {
    qCWarning(lcVideo).noquote() << "decoding failed:" << QString::fromStdString(message);
    onMain([this, message = std::move(message), generation] {
        // Checked on the main thread, where flush() runs too, so an old failure cannot mark a
        // flushed layer as failed.
        if (generation != generation_.load()) return;
        status_ = Status::failed;
        error_ = message;
    });
}

void DisplayLayer::showNext() {
    std::optional<Decoded> latest;
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        if (!waiting_.empty()) {
            latest = std::move(waiting_.front());
            waiting_.pop_front();
        }
        more = !waiting_.empty();
    }
    // Posted before the checks below, so that dropping this picture does not strand the ones
    // behind it.
    if (more) onMain([this] { showNext(); });
    if (!latest || latest->generation != generation_.load() || !widget_) return;
    // The picture set before this one is painted now if its paint is still to come, so that
    // every picture counted as shown reaches the screen.
    QCoreApplication::sendPostedEvents(widget_->window(), QEvent::UpdateRequest);
    if (onPicturesDecoded) onPicturesDecoded(latest->decodedPictures);
    // Read before the frame is moved into the widget.
    const std::int64_t pts = latest->frame->pts;
    picturePts_ =
        pts == AV_NOPTS_VALUE ? std::nullopt : std::optional(static_cast<std::uint64_t>(pts));
    widget_->setPicture(std::move(latest->frame), std::move(latest->changed));
    comparePictures_.store(widget_->repaintsOnlyChanges());
    if (onPictureShown) onPictureShown();
}

void DisplayLayer::onMain(std::function<void()> work) {
    // The work captures a bare `this`; the expired pointer discards it when the layer was
    // destroyed before its turn.
    mainQueue_.post([alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
        if (!alive.expired()) work();
    });
}

}  // namespace sonorvale::student
