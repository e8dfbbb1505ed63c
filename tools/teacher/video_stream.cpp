/*
 * Turns access units into timed transport payloads; the counter sent_ picks the unit, sets its
 * time stamp and ends the stream at the limit.
 */
#include "tools/teacher/video_stream.hpp"

#include "core/video/mpegts.hpp"

namespace sonorvale {

VideoStream::VideoStream(std::vector<AccessUnits::AccessUnit> units, std::int64_t fps,
                         std::optional<std::int64_t> frames, bool loop, bool filler)
    : units_(std::move(units)), fps_(fps), filler_(filler) {
    // A frame count wins over `loop`.
    if (frames) {
        limit_ = *frames;
    } else if (!loop) {
        limit_ = static_cast<std::int64_t>(units_.size());
    }
}

std::optional<Bytes> VideoStream::next() {
    if (units_.empty() || (limit_ && sent_ >= *limit_)) return std::nullopt;
    const auto& unit = units_[static_cast<std::size_t>(sent_) % units_.size()];
    // Keeps counting across repeats, so time never jumps back: at 30 fps, frame 90 gets 270000.
    auto pts = static_cast<std::uint64_t>(sent_) * 90'000 / static_cast<std::uint64_t>(fps_);
    Bytes transport = muxer_.mux(unit.data, pts, unit.keyframe);
    if (filler_ && unit.keyframe) {
        Bytes filler = MPEGTS::fillerAfter(transport, MPEGTS::videoPID);
        transport.insert(transport.end(), filler.begin(), filler.end());
    }
    ++sent_;
    return transport;
}

std::chrono::steady_clock::duration VideoStream::dueAfter(std::int64_t index) const {
    // Computed from the index, so rounding never accumulates: at 30 fps, index 1 gives 33333333 ns
    // and index 30 exactly one second.
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(index * 1'000'000'000 / fps_));
}

}  // namespace sonorvale
