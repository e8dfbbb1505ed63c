/*
 * Counts wrong passwords and, at the fifth in a row, blocks for 30 seconds by the clock it was
 * given, which tests can replace.
 */
#include "student/screens/lock/unlock_attempts.hpp"

namespace sonorvale::student {

UnlockAttempts::UnlockAttempts(Clock now) : now_(std::move(now)) {}

bool UnlockAttempts::recordFailure() {
    if (blocked()) return false;
    if (++failures_ < maxFailures) return false;
    // Cleared as the block starts, so five new tries follow it; failures recorded during the block
    // do not count.
    failures_ = 0;
    blockedUntil_ = now_() + blockDuration;
    return true;
}

void UnlockAttempts::reset() {
    failures_ = 0;
    blockedUntil_.reset();
}

bool UnlockAttempts::blocked() const {
    return remainingBlock() > std::chrono::steady_clock::duration::zero();
}

std::chrono::steady_clock::duration UnlockAttempts::remainingBlock() const {
    if (!blockedUntil_) return std::chrono::steady_clock::duration::zero();
    const auto now = now_();
    if (now >= *blockedUntil_) return std::chrono::steady_clock::duration::zero();
    return *blockedUntil_ - now;
}

}  // namespace sonorvale::student
