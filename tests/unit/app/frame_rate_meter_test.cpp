/*
 * Feeds one meter hand-picked clock readings in seconds; the calls build on each other, since each
 * take both clears the count and starts the next interval.
 */
#include "student/app/frame_rate_meter.hpp"

#include <gtest/gtest.h>

namespace sonorvale::student {
namespace {

TEST(FrameRateMeter, DividesFramesByTheIntervalAndStartsOver) {
    FrameRateMeter meter(100.0);
    for (int i = 0; i < 120; ++i) meter.countFrame();
    // 120 frames over 102 - 100 = 2 seconds.
    EXPECT_DOUBLE_EQ(meter.take(102.0), 60.0);
    EXPECT_DOUBLE_EQ(meter.take(104.0), 0.0) << "no frames since the last report";
    meter.countFrame();
    EXPECT_DOUBLE_EQ(meter.take(104.0), 1000.0) << "a zero interval counts as 1 ms";
    meter.countFrame();
    EXPECT_DOUBLE_EQ(meter.take(90.0), 1000.0) << "a clock that went back counts as 1 ms";
}

}  // namespace
}  // namespace sonorvale::student
