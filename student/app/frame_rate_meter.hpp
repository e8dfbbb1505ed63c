#pragma once
// Counts frames (decoded, or put on screen) between two status reports and turns the count
// into a frame rate the report carries.

namespace sonorvale::student {

class FrameRateMeter {
  public:
    // `start` is the time (seconds on a monotonic clock) counting begins.
    explicit FrameRateMeter(double start) : last_(start) {}

    void countFrame(int frames = 1) { frames_ += frames; }

    // Frames per second since the last call (or the start), and counting starts over at
    // `now`. An interval under a millisecond, or one from a clock that went back, counts as
    // one millisecond, so the rate is always finite.
    double take(double now);

  private:
    long long frames_ = 0;
    double last_;
};

}  // namespace sonorvale::student
