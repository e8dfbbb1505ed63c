#include "student/connection/discovery_rate_limiter.hpp"

#include <algorithm>

namespace sonorvale {

DiscoveryRateLimiter::DiscoveryRateLimiter(Clock clock) : clock_(std::move(clock)) {}

bool DiscoveryRateLimiter::mayAnswer(const std::string& source) const {
    auto last = lastAnswered_.find(source);
    return last == lastAnswered_.end() || clock_() - last->second >= spacing;
}

void DiscoveryRateLimiter::answered(const std::string& source) {
    const auto now = clock_();
    if (auto known = lastAnswered_.find(source); known != lastAnswered_.end()) {
        known->second = now;
        return;
    }
    if (lastAnswered_.size() >= capacity) {
        // A linear search over at most 256 entries, made only after a request was proven
        // valid and answered, which already costs more than this.
        auto oldest = std::ranges::min_element(lastAnswered_, {},
                                               [](const auto& entry) { return entry.second; });
        lastAnswered_.erase(oldest);
    }
    lastAnswered_.emplace(source, now);
}

}  // namespace sonorvale
