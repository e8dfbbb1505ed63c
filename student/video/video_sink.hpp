#pragma once
// Where the video renderer hands its samples: something that decodes length-prefixed H.264
// access units and shows them on arrival. Every call happens on the main thread.

#include <memory>
#include <optional>
#include <string>

#include "student/video/compressed_sample.hpp"

namespace sonorvale::student {

class VideoSink {
  public:
    enum class Status {
        unknown,    // nothing enqueued since creation or the last flush
        rendering,  // samples are being decoded and shown
        failed,     // decoding stopped; only a flush makes the sink usable again
    };

    virtual ~VideoSink() = default;

    virtual void enqueue(std::shared_ptr<const CompressedSample> sample) = 0;
    // Drops queued samples and decoder state, keeps the picture on screen, clears a failure.
    virtual void flush() = 0;
    // As flush, and the picture on screen is removed too.
    virtual void flushAndRemoveImage() = 0;
    virtual Status status() const = 0;
    // Why the sink failed, when it says.
    virtual std::optional<std::string> error() const = 0;
};

}  // namespace sonorvale::student
