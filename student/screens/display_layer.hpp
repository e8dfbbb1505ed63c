#pragma once
// The display layer of this platform: decodes the length-prefixed H.264 samples the renderer
// enqueues on a worker of its own and shows the newest picture in its widget.

#include <QImage>
#include <QPointer>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/support/main_queue.hpp"
#include "core/support/serial_queue.hpp"
#include "student/screens/h264_decoder.hpp"
#include "student/screens/picture_converter.hpp"
#include "student/screens/video_geometry.hpp"
#include "student/screens/video_sink.hpp"
#include "student/screens/video_widget.hpp"

namespace sonorvale::student {

// Thread affinity: created, called and destroyed on the main thread; decoding and conversion
// run on the layer's "sonorvale.student.display" worker, which hands finished pictures back
// through `mainQueue`. The stream is live, so a picture that is late when decoded (newer
// samples already waiting) is not shown, and only the newest finished picture is painted.
class DisplayLayer : public VideoSink {
  public:
    // The widget is made with `parent`; a widget without a parent is deleted with the layer.
    explicit DisplayLayer(MainQueue& mainQueue, QWidget* parent = nullptr);
    ~DisplayLayer() override;
    DisplayLayer(const DisplayLayer&) = delete;
    DisplayLayer& operator=(const DisplayLayer&) = delete;

    // Null once a parent has deleted it.
    QWidget* widget() const { return widget_; }
    void setVideoGravity(VideoGravity gravity);

    // The picture on screen (converted to the widget's size) and its sample's time stamp.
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

  private:
    struct Picture {
        QImage image;
        std::optional<std::uint64_t> pts;
        std::uint64_t generation = 0;
    };

    // Worker side.
    void decode(const CompressedSample& sample, std::uint64_t generation);
    bool ensureDecoder(const CompressedSample& sample, std::uint64_t generation);
    void fail(std::string message, std::uint64_t generation);
    void publish(Picture picture);
    // Main side.
    void showLatest();
    void onMain(std::function<void()> work);

    MainQueue& mainQueue_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    // Main thread only.
    QPointer<VideoWidget> widget_;
    Status status_ = Status::unknown;
    std::optional<std::string> error_;
    std::optional<std::uint64_t> picturePts_;

    // Read by the worker, written by the main thread: flush() starts a new generation, and
    // samples, pictures and failures of an older one are dropped wherever they are.
    std::atomic<std::uint64_t> generation_{0};
    // Samples enqueued and not yet taken up by the worker.
    std::atomic<int> pending_{0};

    // Guards the three fields below; held only for copies, never while taking another lock.
    mutable std::mutex mutex_;
    QSize area_;                                         // written by main, read by the worker
    VideoGravity gravity_ = VideoGravity::resizeAspect;  // written by main, read by the worker
    std::optional<Picture> mailbox_;  // newest finished picture not yet taken by main

    // Worker only.
    std::optional<H264Decoder> decoder_;
    PictureConverter converter_;
    int errorsSincePicture_ = 0;
    std::optional<std::uint64_t> failedGeneration_;

    // Last member: destroyed first, so no decoding outlives the state above.
    SerialQueue worker_{"sonorvale.student.display"};
};

}  // namespace sonorvale::student
