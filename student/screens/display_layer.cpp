/*
 * Turns compressed samples into pictures on a worker and shows them in a widget on the main queue.
 * A sample passes from enqueue through decode to publish, which leaves the picture in a one-place
 * mailbox for showLatest. The mutex guards the mailbox, the area and the gravity, which both sides
 * use. Each flush raises the generation number, and work that carries an older number is dropped
 * wherever it turns up.
 */
#include "student/screens/display_layer.hpp"

namespace sonorvale::student {

DisplayLayer::DisplayLayer(MainQueue& mainQueue, QWidget* parent)
    : mainQueue_(mainQueue), widget_(new VideoWidget(parent)) {
    area_ = widget_->pixelSize();
    widget_->onResized = [alive = std::weak_ptr<int>(alive_), this](QSize size) {
        if (alive.expired()) return;
        std::lock_guard lock(mutex_);
        area_ = size;
    };
}

DisplayLayer::~DisplayLayer() {
    // A widget with a parent may already have been deleted by it, hence the check. Without a
    // parent the widget is deleted here; otherwise it belongs to the parent and only loses its
    // callback into this object.
    if (!widget_) return;
    if (widget_->parent() == nullptr) {
        delete widget_.data();
    } else {
        widget_->onResized = nullptr;
    }
}

void DisplayLayer::setVideoGravity(VideoGravity gravity) {
    if (widget_) widget_->setGravity(gravity);
    // decode reads the gravity on the worker, so it is stored under the lock. It affects the size
    // of the next converted picture.
    std::lock_guard lock(mutex_);
    gravity_ = gravity;
}

QImage DisplayLayer::picture() const {
    return widget_ ? widget_->picture() : QImage();
}

void DisplayLayer::enqueue(std::shared_ptr<const CompressedSample> sample) {
    // After a failure samples are refused until flush sets the status back.
    if (status_ == Status::failed || !sample || !sample->format) return;
    status_ = Status::rendering;
    // Counted before posting and released when the job starts, so during a decode the number
    // covers only the samples still waiting.
    pending_.fetch_add(1);
    worker_.post([this, sample = std::move(sample), generation = generation_.load()] {
        pending_.fetch_sub(1);
        decode(*sample, generation);
    });
}

void DisplayLayer::flush() {
    // Raised first, so that queued samples and pictures still in progress count as outdated at
    // once.
    generation_.fetch_add(1);
    status_ = Status::unknown;
    error_.reset();
    {
        std::lock_guard lock(mutex_);
        mailbox_.reset();
    }
    // The decoder, the error count and failedGeneration_ are used on the worker, so they are reset
    // there rather than here. The picture on screen stays.
    worker_.post([this] {
        decoder_.reset();
        errorsSincePicture_ = 0;
        failedGeneration_.reset();
    });
}

void DisplayLayer::flushAndRemoveImage() {
    flush();
    picturePts_.reset();
    if (widget_) widget_->clearPicture();
}

void DisplayLayer::decode(const CompressedSample& sample, std::uint64_t generation) {
    if (generation != generation_.load() || failedGeneration_ == generation) return;
    if (!ensureDecoder(sample, generation)) return;

    auto decoded = decoder_->decode(sample.data, sample.pts);
    if (!decoded) {
        // A fatal error fails at once; others fail only when maxErrorsWithoutPicture of them occur
        // with no picture in between.
        if (decoded.error().fatal || ++errorsSincePicture_ >= maxErrorsWithoutPicture) {
            fail(std::move(decoded.error().message), generation);
        }
        return;
    }
    const AVFramePtr& frame = *decoded;
    if (!frame) return;  // the decoder holds it back for reordering
    errorsSincePicture_ = 0;
    // Late samples are still decoded, because later ones may refer to them, but the conversion is
    // saved. With three samples queued, the first two see others waiting and only the third is
    // converted.
    if (pending_.load() > 0) return;  // late: a newer sample is already waiting

    QSize area;
    VideoGravity gravity;
    {
        std::lock_guard lock(mutex_);
        area = area_;
        gravity = gravity_;
    }
    QSize size =
        VideoGeometry::placement(PictureConverter::displaySize(*frame), area, gravity).size();
    QImage image = converter_.convert(*frame, size);
    if (image.isNull()) {
        fail("解码后的画面无法转换为可显示的格式", generation);
        return;
    }
    std::optional<std::uint64_t> pts;
    if (frame->pts != AV_NOPTS_VALUE) pts = static_cast<std::uint64_t>(frame->pts);
    publish(Picture{std::move(image), pts, generation});
}

bool DisplayLayer::ensureDecoder(const CompressedSample& sample, std::uint64_t generation) {
    // An accepted format keeps the decoder and its reference pictures; any other format opens a
    // new one.
    if (decoder_ && decoder_->accepts(sample.format)) return true;
    decoder_.reset();
    errorsSincePicture_ = 0;
    auto opened = H264Decoder::open(sample.format, {});
    if (!opened) {
        fail(std::move(opened.error().message), generation);
        return false;
    }
    decoder_ = std::move(*opened);
    return true;
}

void DisplayLayer::fail(std::string message, std::uint64_t generation) {
    // Set on the worker right away, so samples already queued are skipped before the main queue
    // learns of the failure.
    failedGeneration_ = generation;
    decoder_.reset();
    onMain([this, message = std::move(message), generation] {
        // A flush in the meantime has started afresh, and an old failure must not overwrite its
        // status.
        if (generation != generation_.load()) return;
        status_ = Status::failed;
        error_ = message;
    });
}

void DisplayLayer::publish(Picture picture) {
    bool post = false;
    {
        std::lock_guard lock(mutex_);
        // Only an empty mailbox needs a new job. If three pictures arrive before the main queue
        // runs, one job is posted and it shows the third.
        post = !mailbox_.has_value();
        mailbox_ = std::move(picture);
    }
    if (post) onMain([this] { showLatest(); });
}

void DisplayLayer::showLatest() {
    std::optional<Picture> latest;
    {
        std::lock_guard lock(mutex_);
        latest.swap(mailbox_);
    }
    // A decode that was under way during a flush can still publish its picture, which is discarded
    // here.
    if (!latest || latest->generation != generation_.load() || !widget_) return;
    picturePts_ = latest->pts;
    widget_->setPicture(std::move(latest->image));
}

void DisplayLayer::onMain(std::function<void()> work) {
    // A queued job can outlive this object. The expired pointer then turns it into a no-op, so the
    // captured this is not used.
    mainQueue_.post([alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
        if (!alive.expired()) work();
    });
}

}  // namespace sonorvale::student
