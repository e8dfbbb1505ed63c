#include "student/connection/discovery_replay_filter.hpp"

namespace sonorvale {

DiscoveryReplayFilter::DiscoveryReplayFilter(Clock clock) : clock_(std::move(clock)) {}

std::uint64_t DiscoveryReplayFilter::keyOf(std::string_view nonce) {
    return std::hash<std::string_view>{}(nonce);
}

bool DiscoveryReplayFilter::isReplay(std::string_view nonce) const {
    auto known = answeredAt_.find(keyOf(nonce));
    return known != answeredAt_.end() && clock_() - known->second < memory;
}

void DiscoveryReplayFilter::answered(std::string_view nonce) {
    const auto now = clock_();
    // Entries are in the order they were answered, so the expired ones are all at the front.
    while (!oldestFirst_.empty() && now - oldestFirst_.front().at >= memory) {
        answeredAt_.erase(oldestFirst_.front().key);
        oldestFirst_.pop_front();
    }
    const auto key = keyOf(nonce);
    if (answeredAt_.contains(key)) return;
    if (oldestFirst_.size() >= capacity) {
        answeredAt_.erase(oldestFirst_.front().key);
        oldestFirst_.pop_front();
    }
    answeredAt_.emplace(key, now);
    oldestFirst_.push_back({key, now});
}

}  // namespace sonorvale
