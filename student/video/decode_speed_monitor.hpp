#pragma once
// Tells whether a display layer's decoder keeps up with a live stream, and how many threads a
// frame-threaded decoder needs when it does not.

#include <chrono>
#include <cstdint>
#include <optional>

namespace sonorvale::student {

// A decoder on one thread shows every picture of most classroom streams; a large picture on a
// slow computer can take longer to decode than the stream's frame interval, and the layer
// would then show only every second or third picture. Frame threading decodes several
// pictures at once but holds each back by one frame interval per extra thread, so it is
// asked for only when decoding measurably falls behind, with as few threads as should do.
// Not thread-safe: used on the decoding worker.
class DecodeSpeedMonitor {
  public:
    // The averages cover about this many recent decodes, a second of a 30 fps stream; half
    // as many are enough to decide.
    static constexpr int window = 30;
    // The share of the frame interval that decoding may take before it counts as behind:
    // the rest is left for the conversion, the other programs and the stream's jitter.
    static constexpr double budget = 0.85;
    static constexpr int maxThreads = 4;

    // Records one sample's decode that took `cost`, for a sample presented at `pts` (90 kHz).
    // A single-threaded decoder's cost is its thread's CPU time, not the time on the clock:
    // on a computer busy with other work the decoder waits for its turns, and more threads
    // would not help it then; they would only hold every picture back and keep more
    // pictures in memory.
    void record(std::chrono::nanoseconds cost, std::optional<std::uint64_t> pts);

    // The CPU time the calling thread has used so far.
    static std::chrono::nanoseconds threadCpuTime();

    // The threads the decoder should have, given the `current` ones: `current` while the
    // measurements show it keeping up (or are too few to tell), more when they do not.
    int threadsFor(int current) const;

    // Forgets the measurements, e.g. after the decoder changed.
    void restart();

  private:
    int decodes_ = 0;
    std::chrono::nanoseconds totalCost_{};
    int intervals_ = 0;
    std::uint64_t totalInterval_ = 0;  // 90 kHz ticks
    std::optional<std::uint64_t> lastPts_;
};

}  // namespace sonorvale::student
