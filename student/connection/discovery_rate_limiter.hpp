#pragma once
// Keeps discovery answers to about one per source address and second: a teacher broadcasts
// about once a second, so more from the same address is a duplicate, a replay or a flood.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

namespace sonorvale {

// Belongs to the discovery queue; not thread-safe.
class DiscoveryRateLimiter {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A request this soon after the last answered one from the same address is dropped.
    // It is a little under a second so that a teacher's next round, a second later give or
    // take the timer and scheduling jitter of both machines, is always answered.
    static constexpr std::chrono::milliseconds spacing{900};
    // Addresses remembered at most; the one answered longest ago makes room for a new one.
    static constexpr std::size_t capacity = 256;

    explicit DiscoveryRateLimiter(Clock clock = std::chrono::steady_clock::now);

    // The cheap check made before any decoding or proof work: false while `source` was
    // answered less than `spacing` ago. Changes nothing, so requests that turn out invalid
    // never use up a teacher's turn.
    bool mayAnswer(const std::string& source) const;

    // Records that `source` has just been answered.
    void answered(const std::string& source);

    std::size_t size() const { return lastAnswered_.size(); }

  private:
    Clock clock_;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> lastAnswered_;
};

}  // namespace sonorvale
