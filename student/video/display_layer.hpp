#pragma once
// The display layer of this platform: decodes the length-prefixed H.264 samples the renderer
// enqueues on workers of its own and shows the newest picture in its widget.

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/support/main_queue.hpp"
#include "core/support/serial_queue.hpp"
#include "student/video/damage_schedule.hpp"
#include "student/video/decode_speed_monitor.hpp"
#include "student/video/h264_decoder.hpp"
#include "student/video/video_geometry.hpp"
#include "student/video/video_sink.hpp"
#include "student/video/video_widget.hpp"

namespace sonorvale::student {

// Thread affinity: created, called and destroyed on the main thread. Samples are decoded on
// the layer's "sonorvale.student.display" worker; decoded pictures come back through
// `mainQueue` and are converted to RGB while the widget paints them, straight into the
// window's memory. The stream is live, so late pictures are dropped rather than queued: while
// the decoder has fallen behind, a picture it finishes with newer samples waiting is not
// shown (unless the one on screen is getting old), the main side takes the pictures in order
// from the three newest the decoder finished, and a decoder that has fallen behind by half a
// second skips to the next key frame. A stream whose pictures take a single thread longer than the
// frame interval to decode is decoded on a few frame threads from its next key frame on.
class DisplayLayer : public VideoSink {
  public:
    // The layer's time source for how long samples waited and the picture on screen has
    // stood (decodes are timed by the decoding thread's CPU time). Called on the main thread and
    // the decoding worker.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The widget is made with `parent`; a widget without a parent is deleted with the layer.
    // Tests that wait for particular pictures pass a `now` that stands still, so that a
    // loaded machine cannot make the layer drop them as late.
    explicit DisplayLayer(MainQueue& mainQueue, QWidget* parent = nullptr,
                          Clock now = &std::chrono::steady_clock::now);
    ~DisplayLayer() override;
    DisplayLayer(const DisplayLayer&) = delete;
    DisplayLayer& operator=(const DisplayLayer&) = delete;

    // Called on the main thread each time a newer picture goes on screen. Late pictures the
    // layer drops never get here, so this counts what the student actually sees.
    std::function<void()> onPictureShown;
    // Called on the main thread just before onPictureShown, with the pictures the decoder
    // finished since the last call: the one now shown and those dropped as late or replaced
    // by a newer one before the main side took them. Counting these apart from the shown
    // ones tells a decoder that cannot keep up from a screen that cannot.
    std::function<void(int pictures)> onPicturesDecoded;

    // Null once a parent has deleted it.
    QWidget* widget() const { return widget_; }
    void setVideoGravity(VideoGravity gravity);

    // The picture on screen (converted to its size in the widget) and its sample's time stamp.
    QImage picture() const;
    std::optional<std::uint64_t> picturePts() const { return picturePts_; }

    void enqueue(std::shared_ptr<const CompressedSample> sample) override;
    void flush() override;
    void flushAndRemoveImage() override;
    Status status() const override { return status_; }
    std::optional<std::string> error() const override { return error_; }

    // Samples the decoder rejects, with no picture coming out in between, before the layer
    // counts as failed: a single broken sample is concealed by the next ones, a run of them
    // means the references are gone and only a key frame helps.
    static constexpr int maxErrorsWithoutPicture = 5;
    // The decoder has fallen behind when the sample it takes waited longer than this. The
    // ordinary jitter of a stream and the longer decode of a key frame stay below it, and the
    // pictures decoded through them are all shown; behind it, a picture finished while newer
    // samples wait is dropped, as converting it would only slow the catching up.
    static constexpr std::chrono::milliseconds behindAfter{100};
    // While behind, a picture is still shown when the one on screen is older than this, so
    // a layer that cannot keep up still refreshes about 20 times a second.
    static constexpr std::chrono::milliseconds maxPictureAge{50};
    // A sample that waited longer than this for the decoder is late: the picture would lag
    // visibly behind the teacher, so the decoder skips to the next key frame instead. A
    // replay of the renderer's cache is enqueued at once and so is not late by itself.
    static constexpr std::chrono::milliseconds maxSampleWait{500};
    // Decoded pictures waiting for the main side: room for two behind the next, so that the
    // quick run of pictures after a slow key frame, or a moment the main thread is held up,
    // is shown whole and in order; a further one makes the oldest give way, so that a screen
    // slower than the stream lags it by two pictures at most.
    static constexpr std::size_t maxWaitingPictures = 3;

  private:
    struct Decoded {
        AVFramePtr frame;
        std::uint64_t generation = 0;
        // What differs from the picture handed on before it; unknown for the first picture
        // and for pictures not compared.
        std::optional<QRegion> changed;
        // The pictures decoded since the one handed on before it, this one included.
        int decodedPictures = 1;
    };

    // Decoding worker.
    void take(const CompressedSample& sample, std::uint64_t generation,
              std::chrono::steady_clock::time_point enqueuedAt);
    void decode(const CompressedSample& sample, std::uint64_t generation, bool behind);
    bool ensureDecoder(const CompressedSample& sample, std::uint64_t generation);
    void fail(std::string message, std::uint64_t generation);
    // The status becomes failed on the main thread, unless flushed meanwhile.
    void reportFailure(std::string message, std::uint64_t generation);
    // Main side.
    void showNext();
    void onMain(std::function<void()> work);

    MainQueue& mainQueue_;
    const Clock now_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    // Main thread only.
    QPointer<VideoWidget> widget_;
    Status status_ = Status::unknown;
    std::optional<std::string> error_;
    std::optional<std::uint64_t> picturePts_;

    // Read by the workers, written by the main thread: flush() starts a new generation, and
    // samples, pictures and failures of an older one are dropped wherever they are.
    std::atomic<std::uint64_t> generation_{0};
    // Samples enqueued and not yet taken up by the decoding worker.
    std::atomic<int> pending_{0};
    // Whether the widget repaints only what changed, so that the worker compares pictures.
    std::atomic<bool> comparePictures_{false};

    // Guards the field below; held only to swap it, never while taking another lock or
    // calling out.
    std::mutex mutex_;
    std::deque<Decoded> waiting_;  // decoded pictures not yet taken by main, oldest first

    // Decoding worker only.
    std::optional<H264Decoder> decoder_;
    int errorsSincePicture_ = 0;
    std::optional<std::uint64_t> failedGeneration_;
    bool skippingToKeyframe_ = false;
    std::chrono::steady_clock::time_point lastHandedOn_;
    int decodedSinceHandedOn_ = 0;
    // The picture handed on last, compared with the next one while both are still in this
    // thread's cache.
    AVFramePtr handedOn_;
    DamageSchedule damageSchedule_;
    DecodeSpeedMonitor speed_;
    int frameThreads_ = 1;  // of the decoder, or the one opened next; 1 until a stream needs more

    // The worker comes last, so it stops before the state above goes.
    SerialQueue decodeWorker_{"sonorvale.student.display"};
};

}  // namespace sonorvale::student
