#pragma once
// One access unit as the display layers take it: length-prefixed NAL units, the format they
// belong to and the presentation time. Made once and shared by every layer and the GOP cache.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/support/bytes.hpp"
#include "student/video/video_format.hpp"

namespace sonorvale::student {

struct CompressedSample {
    // Each NAL unit preceded by its length as a 4-byte big-endian number.
    Bytes data;
    std::shared_ptr<const VideoFormat> format;
    // 90 kHz ticks; absent when the frame carried no time stamp (an invalid time).
    std::optional<std::uint64_t> pts;
    bool keyframe = false;
    // Shown on arrival rather than at its presentation time: the stream is live.
    bool displayImmediately = true;
};

}  // namespace sonorvale::student
