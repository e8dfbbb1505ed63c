#pragma once
// Turns the teacher's screen stream (MPEG-TS chunks) into length-prefixed H.264 samples and
// hands each to every attached display layer, from a key frame on, with a GOP cache for late
// joiners.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/support/bytes.hpp"
#include "core/support/main_queue.hpp"
#include "core/support/serial_queue.hpp"
#include "core/video/ts_demuxer.hpp"
#include "student/video/compressed_sample.hpp"
#include "student/video/debug_decoder.hpp"
#include "student/video/video_format.hpp"
#include "student/video/video_sink.hpp"

namespace sonorvale::student {

// Thread affinity: constructed, called and destroyed on the main thread. All stream state
// lives on the "sonorvale.student.decode" queue; layers and both callbacks are only touched on
// the main thread, through `mainQueue`. It never decodes for display itself.
class VideoRenderer {
  public:
    struct DumpResult {
        bool saved = false;
        int decodeErrors = 0;
    };

    static constexpr std::size_t maxGopFrames = 600;
    static constexpr std::size_t maxGopBytes = 16'000'000;

    // Reads "SONORVALE_DUMP_FRAME": when set, every sample is also decoded here and the last
    // picture can be saved as a PNG file at that path.
    explicit VideoRenderer(MainQueue& mainQueue);
    ~VideoRenderer();
    VideoRenderer(const VideoRenderer&) = delete;
    VideoRenderer& operator=(const VideoRenderer&) = delete;

    // Called on the main thread when a first picture reaches the layers (after a reset, a
    // re-synchronisation, or a replay to newly attached layers).
    std::function<void()> onFirstFrame;
    // Called on the main thread after every sample handed to the layers, even to none.
    std::function<void()> onFrameEnqueued;

    // Schedules a chunk of the transport stream and returns at once.
    void feed(Bytes data);
    // Schedules forgetting the stream (it then waits for parameter sets and a key frame) and
    // clearing the pictures of the attached layers; returns at once.
    void reset();
    // Replaces the attached layers and returns when done; newly attached layers get the
    // samples since the last key frame. attach({}) detaches every layer.
    void attach(std::vector<std::shared_ptr<VideoSink>> layers);
    // Saves the debug decoder's last picture; waits for the queue.
    DumpResult dumpLastFrame();

  private:
    using Layers = std::vector<std::shared_ptr<VideoSink>>;
    using Sample = std::shared_ptr<const CompressedSample>;

    // Everything below runs on `queue_`.
    void decodeFrame(const TSDemuxer::Frame& frame);
    bool classify(const TSDemuxer::Frame& frame);
    bool ensureFormat();
    Sample makeSample(const TSDemuxer::Frame& frame, bool keyframe) const;
    void cacheSample(const Sample& sample);
    void handToLayers(Sample sample);
    void resynchronise();
    void attachOnQueue(std::shared_ptr<const Layers> layers);
    void resetOnQueue();

    // Runs `work` on the main thread unless the renderer is gone by then.
    void onMain(std::function<void()> work);

    MainQueue& mainQueue_;
    // Expires with the renderer; work posted to the main thread checks it there, which is
    // race-free because the renderer is destroyed on the main thread.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    TSDemuxer demuxer_;
    std::optional<Bytes> sps_;
    std::optional<Bytes> pps_;
    std::shared_ptr<const VideoFormat> format_;
    bool waitingKeyframe_ = true;
    // Replaced as a whole, so a snapshot for the main thread is one pointer copy. Old lists
    // are released on the main thread, where the layers live.
    std::shared_ptr<const Layers> layers_ = std::make_shared<const Layers>();
    bool gotFirstFrame_ = false;
    std::vector<Sample> gop_;
    std::size_t gopBytes_ = 0;
    const std::optional<std::string> dumpPath_;
    std::optional<DebugDecoder> debugDecoder_;
    // Scratch list of the NAL units kept for the current sample, reused between frames.
    std::vector<ByteView> kept_;

    // Last member: destroyed first, so no queued work outlives the state above.
    SerialQueue queue_{"sonorvale.student.decode"};
};

}  // namespace sonorvale::student
