/*
 * Divides the frames counted since the last call by the seconds elapsed: 45 over 1.5 gives 30.
 */
#include "student/app/frame_rate_meter.hpp"

#include <algorithm>

namespace sonorvale::student {

double FrameRateMeter::take(double now) {
    double elapsed = std::max(now - last_, 0.001);
    double rate = static_cast<double>(frames_) / elapsed;
    last_ = now;
    frames_ = 0;
    return rate;
}

}  // namespace sonorvale::student
