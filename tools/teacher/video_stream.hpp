#pragma once
// One outgoing presentation: access units in order, each multiplexed into MPEG-TS as the
// payload of one `frame` packet, with 90 kHz time stamps at the stream's frame rate.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/video/ts_muxer.hpp"
#include "tools/teacher/access_units.hpp"

namespace sonorvale {

class VideoStream {
  public:
    // `frames` absent: the units once, or for ever when `loop`. More frames than units
    // start the units again from the first (which should be a key frame).
    VideoStream(std::vector<AccessUnits::AccessUnit> units, std::int64_t fps,
                std::optional<std::int64_t> frames, bool loop, bool filler);

    // The transport bytes of the next frame; nullopt when the stream is over.
    std::optional<Bytes> next();
    std::int64_t sent() const { return sent_; }
    // When frame `index` is due, counted from the first frame.
    std::chrono::steady_clock::duration dueAfter(std::int64_t index) const;

  private:
    std::vector<AccessUnits::AccessUnit> units_;
    std::int64_t fps_;
    std::optional<std::int64_t> limit_;
    bool filler_;
    std::int64_t sent_ = 0;
    TSMuxer muxer_;
};

}  // namespace sonorvale
