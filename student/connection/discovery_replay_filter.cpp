/*
 * Keeps answered requests in one queue, oldest first, and in two maps by datagram hash and nonce
 * hash, which lookups only read and recording an answer prunes and fills together with the queue.
 */
#include "student/connection/discovery_replay_filter.hpp"

namespace sonorvale {

namespace {

std::uint64_t keyOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

}  // namespace

DiscoveryReplayFilter::DiscoveryReplayFilter(Clock clock) : clock_(std::move(clock)) {}

bool DiscoveryReplayFilter::isCopy(ByteView datagram) const {
    return isRecent(datagrams_, keyOf(asText(datagram)));
}

bool DiscoveryReplayFilter::isReplay(std::string_view nonce) const {
    return isRecent(nonces_, keyOf(nonce));
}

bool DiscoveryReplayFilter::isRecent(const Seen& seen, Key key) const {
    auto known = seen.find(key);
    // The age is tested here because expired entries stay in the maps until the next recorded
    // answer.
    return known != seen.end() && clock_() - known->second < memory;
}

void DiscoveryReplayFilter::answered(ByteView datagram, std::string_view nonce) {
    const auto now = clock_();
    // Entries are in the order they were answered, so the expired ones are all at the front.
    while (!oldestFirst_.empty() && now - oldestFirst_.front().at >= memory) forgetOldest();
    const Entry entry{keyOf(asText(datagram)), keyOf(nonce), now};
    // A second entry for a held nonce would lose its map key when the first one is forgotten.
    if (nonces_.contains(entry.nonce)) return;
    if (oldestFirst_.size() >= capacity) forgetOldest();
    oldestFirst_.push_back(entry);
    datagrams_.emplace(entry.datagram, now);
    nonces_.emplace(entry.nonce, now);
}

void DiscoveryReplayFilter::forgetOldest() {
    const Entry& oldest = oldestFirst_.front();
    datagrams_.erase(oldest.datagram);
    nonces_.erase(oldest.nonce);
    oldestFirst_.pop_front();
}

}  // namespace sonorvale
