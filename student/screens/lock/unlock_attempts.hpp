#pragma once
// Counts wrong unlock passwords in a row, so that a student at a locked keyboard cannot try
// passwords without end: after `maxFailures` the panel stays shut for `blockDuration`.

#include <chrono>
#include <functional>
#include <optional>

namespace sonorvale::student {

// Main thread only.
class UnlockAttempts {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int maxFailures = 5;
    static constexpr std::chrono::seconds blockDuration{30};

    explicit UnlockAttempts(Clock now = std::chrono::steady_clock::now);

    // A wrong password; true when it was the last one allowed and the block begins now.
    bool recordFailure();
    // A correct password or the end of the lock: the count starts over, a block ends.
    void reset();

    // True while the block of the last failures lasts.
    bool blocked() const;
    // What remains of the block, zero when there is none.
    std::chrono::steady_clock::duration remainingBlock() const;
    int failuresInARow() const { return failures_; }

  private:
    Clock now_;
    int failures_ = 0;
    std::optional<std::chrono::steady_clock::time_point> blockedUntil_;
};

}  // namespace sonorvale::student
