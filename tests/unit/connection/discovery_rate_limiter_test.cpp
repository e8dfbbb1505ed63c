/*
 * Drives the rate limiter through a clock the tests set by hand, so no test sleeps and every
 * boundary is exact to the millisecond. The limiter is used in two steps: mayAnswer asks whether
 * an address has its turn, and answered records that the turn was used. The first test walks one
 * timeline for two addresses; the second fills the limiter past its capacity to see which entry
 * gives way.
 */
#include "student/connection/discovery_rate_limiter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sonorvale {
namespace {

using namespace std::chrono_literals;

class DiscoveryRateLimiterTest : public ::testing::Test {
  protected:
    std::chrono::steady_clock::time_point now{};
    // The callback reads now afresh at each call, so assigning to now moves the limiter's time. It
    // is declared after now, which is therefore initialised first.
    DiscoveryRateLimiter limiter{[this] {
        return now;
    }};
};

TEST_F(DiscoveryRateLimiterTest, AnswersEachAddressAboutOnceASecond) {
    struct Step {
        std::chrono::milliseconds at;
        const char* source;
        bool valid;  // the request proved the key and was answered
        bool mayAnswer;
    };
    const std::vector<Step> steps{
        {0ms, "10.0.0.5", true, true},
        {0ms, "10.0.0.5", true, false},  // the same round through a second broadcast address
        {1ms, "10.0.0.6", true, true},   // another teacher has its own turn
        {300ms, "10.0.0.5", true, false},
        {899ms, "10.0.0.5", true, false},
        {900ms, "10.0.0.5", true, true},  // the next round, a little early
        {1'000ms, "10.0.0.6", false, true},
        {1'001ms, "10.0.0.6", true, true},  // an invalid request did not use up the turn
        {1'002ms, "10.0.0.6", true, false},
        {1'900ms, "10.0.0.5", true, true},
        {5'000ms, "10.0.0.5", true, true},
    };
    for (const auto& step : steps) {
        now = std::chrono::steady_clock::time_point(step.at);
        bool may = limiter.mayAnswer(step.source);
        EXPECT_EQ(may, step.mayAnswer) << step.source << " at " << step.at.count() << " ms";
        if (may && step.valid) limiter.answered(step.source);
    }
}

TEST_F(DiscoveryRateLimiterTest, ForgetsTheAddressAnsweredLongestAgoWhenFull) {
    auto source = [](std::size_t n) {
        return "10.0." + std::to_string(n / 256) + "." + std::to_string(n % 256);
    };
    for (std::size_t n = 0; n < DiscoveryRateLimiter::capacity; ++n) {
        // Steps of one microsecond give every entry its own age, while the whole fill stays short
        // enough that the kept addresses are still refused below.
        now = std::chrono::steady_clock::time_point(std::chrono::microseconds(n));
        limiter.answered(source(n));
    }
    ASSERT_EQ(limiter.size(), DiscoveryRateLimiter::capacity);
    limiter.answered(source(0));  // answered again: now the newest, not the oldest

    // One address beyond capacity forces an entry out. Since source(0) was just renewed, source(1)
    // is now the oldest.
    limiter.answered(source(DiscoveryRateLimiter::capacity));
    EXPECT_EQ(limiter.size(), DiscoveryRateLimiter::capacity);
    EXPECT_TRUE(limiter.mayAnswer(source(1))) << "the oldest entry made room";
    EXPECT_FALSE(limiter.mayAnswer(source(0)));
    EXPECT_FALSE(limiter.mayAnswer(source(2)));
    EXPECT_FALSE(limiter.mayAnswer(source(DiscoveryRateLimiter::capacity)));

    for (std::size_t n = 0; n < 10 * DiscoveryRateLimiter::capacity; ++n) {
        limiter.answered("flood-" + std::to_string(n));
    }
    EXPECT_EQ(limiter.size(), DiscoveryRateLimiter::capacity) << "a flood of sources stays bounded";
}

}  // namespace
}  // namespace sonorvale
