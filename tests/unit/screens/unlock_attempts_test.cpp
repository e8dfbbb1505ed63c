/*
 * Drives the wrong-password counter with a clock owned by the fixture. UnlockAttempts reads the
 * time through the callback it was given, so a test moves `now` forward instead of sleeping and
 * can look at the exact second a block ends.
 */
#include "student/screens/lock/unlock_attempts.hpp"

#include <gtest/gtest.h>

namespace sonorvale::student {
namespace {

using namespace std::chrono_literals;

class UnlockAttemptsTest : public ::testing::Test {
  protected:
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    // The callback reads `now` through `this` on each call, so later changes to it are seen. `now`
    // is declared first and is therefore initialised before anything can read it.
    UnlockAttempts attempts{[this] {
        return now;
    }};

    void fail(int times) {
        for (int i = 0; i < times; ++i) attempts.recordFailure();
    }
};

TEST_F(UnlockAttemptsTest, FifthWrongPasswordInARowBlocksForThirtySeconds) {
    for (int i = 1; i < UnlockAttempts::maxFailures; ++i) {
        EXPECT_FALSE(attempts.recordFailure()) << i;
        EXPECT_FALSE(attempts.blocked());
    }
    EXPECT_TRUE(attempts.recordFailure());
    EXPECT_TRUE(attempts.blocked());
    EXPECT_EQ(attempts.remainingBlock(), 30s);

    now += 29s;
    EXPECT_TRUE(attempts.blocked());
    EXPECT_EQ(attempts.remainingBlock(), 1s);
    // 29 s + 1 s lands exactly on 30 s: the end instant itself is no longer blocked.
    now += 1s;
    EXPECT_FALSE(attempts.blocked());
    EXPECT_EQ(attempts.remainingBlock(), 0s);
}

TEST_F(UnlockAttemptsTest, AfterABlockFiveMoreFailuresAreNeeded) {
    fail(5);
    now += 31s;
    fail(4);
    EXPECT_FALSE(attempts.blocked());
    EXPECT_TRUE(attempts.recordFailure());
}

TEST_F(UnlockAttemptsTest, FailuresDuringABlockDoNotExtendIt) {
    fail(5);
    now += 10s;
    // True is returned only by the failure that starts a block. This one is refused and leaves the
    // end where it was: 30 s - 10 s = 20 s.
    EXPECT_FALSE(attempts.recordFailure());
    EXPECT_EQ(attempts.remainingBlock(), 20s);
}

TEST_F(UnlockAttemptsTest, ResetEndsTheCountAndTheBlock) {
    fail(4);
    attempts.reset();
    fail(4);
    EXPECT_FALSE(attempts.blocked());
    EXPECT_EQ(attempts.failuresInARow(), 4);

    attempts.recordFailure();
    EXPECT_TRUE(attempts.blocked());
    attempts.reset();
    EXPECT_FALSE(attempts.blocked());
}

}  // namespace
}  // namespace sonorvale::student
