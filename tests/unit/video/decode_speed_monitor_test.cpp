/*
 * Records decode costs and time stamps in a monitor, then checks how many threads it asks for. The
 * table cases each feed a fresh monitor one constant cost at one constant spacing, so cost against
 * frame interval is all that differs. The last test keeps one monitor through slow, fast and slow
 * stretches and a restart, which shows how far old samples still count.
 */
#include "student/video/decode_speed_monitor.hpp"

#include <gtest/gtest.h>

namespace sonorvale::student {
namespace {

using std::chrono::milliseconds;

struct SpeedCase {
    const char* name;
    int decodes;
    milliseconds cost;
    std::uint64_t ptsStep;  // 90 kHz ticks between samples; 0 for samples without time stamps
    int current;
    int expected;
};

class DecodeSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(DecodeSpeed, ThreadsFollowTheCostAgainstTheFrameInterval) {
    const SpeedCase& test = GetParam();
    DecodeSpeedMonitor monitor;
    for (int i = 0; i < test.decodes; ++i) {
        std::optional<std::uint64_t> pts;
        // A step of 0 leaves `pts` empty, which is how a case without time stamps reaches the
        // monitor; otherwise at 30 fps the stamps run 9000, 12000, 15000.
        if (test.ptsStep != 0) pts = 9000 + static_cast<std::uint64_t>(i) * test.ptsStep;
        monitor.record(test.cost, pts);
    }
    EXPECT_EQ(monitor.threadsFor(test.current), test.expected);
}

constexpr std::uint64_t at30fps = 3000;
constexpr std::uint64_t at60fps = 1500;

// At 30 fps the interval is 3000 / 90 = 33.3 ms: 28 ms (84%) stays at one thread, 30 ms (90%) does
// not. Against half the interval, 16.7 ms, a cost of 40 ms makes 2.4 and so 3 threads; 200 ms
// would make 12 but ends at 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeSpeed,
    ::testing::Values(
        SpeedCase{"KeepsUp", 90, milliseconds(10), at30fps, 1, 1},
        SpeedCase{"TooFewDecodesToTell", 14, milliseconds(40), at30fps, 1, 1},
        SpeedCase{"JustWithinTheBudget", 60, milliseconds(28), at30fps, 1, 1},
        SpeedCase{"JustBehindTakesTwo", 60, milliseconds(30), at30fps, 1, 2},
        SpeedCase{"FarBehindTakesEnoughForHalfTheInterval", 60, milliseconds(40), at30fps, 1, 3},
        SpeedCase{"HopelessIsCapped", 60, milliseconds(200), at30fps, 1, 4},
        SpeedCase{"FrameThreadsStillBehindAddOne", 60, milliseconds(20), at60fps, 2, 3},
        SpeedCase{"AtTheCapStays", 60, milliseconds(200), at30fps, 4, 4},
        SpeedCase{"FrameThreadsKeepingUpStay", 60, milliseconds(10), at60fps, 3, 3},
        SpeedCase{"NoTimeStampsNoDecision", 60, milliseconds(200), 0, 1, 1},
        SpeedCase{"GapsAreNotTheFrameRate", 60, milliseconds(200), 90000, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeSpeedMonitor, RecentDecodesOutweighOldOnesAndRestartForgets) {
    DecodeSpeedMonitor monitor;
    std::uint64_t pts = 0;
    for (int i = 0; i < 300; ++i) monitor.record(milliseconds(40), pts += at30fps);
    ASSERT_EQ(monitor.threadsFor(1), 3);
    for (int i = 0; i < 60; ++i) monitor.record(milliseconds(5), pts += at30fps);
    EXPECT_EQ(monitor.threadsFor(1), 1);  // a long slow past does not hold on

    for (int i = 0; i < 60; ++i) monitor.record(milliseconds(40), pts += at30fps);
    // The slow decodes just recorded must no longer count: the five that follow are too few for a
    // decision, as 14 are in the table.
    monitor.restart();
    for (int i = 0; i < 5; ++i) monitor.record(milliseconds(40), pts += at30fps);
    EXPECT_EQ(monitor.threadsFor(1), 1);
}

}  // namespace
}  // namespace sonorvale::student
