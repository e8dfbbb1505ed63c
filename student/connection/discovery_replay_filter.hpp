#pragma once
// Remembers recently answered discovery requests. A teacher draws a new nonce for every
// request, so a nonce seen again is a copy: the same round arriving twice, or a captured
// request replayed, possibly from another (forged) source address. Such copies are dropped
// before their proof is checked, which makes a replay flood cheap whatever addresses it uses.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "core/support/bytes.hpp"

namespace sonorvale {

// Belongs to the discovery queue; not thread-safe.
class DiscoveryReplayFilter {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Requests remembered at most: the last ten minutes of several teachers asking once a
    // second each. When full, the one answered longest ago makes room.
    static constexpr std::size_t capacity = 4'096;
    // How long an answered request counts as seen.
    static constexpr std::chrono::minutes memory{10};

    explicit DiscoveryReplayFilter(Clock clock = std::chrono::steady_clock::now);

    // True when exactly these bytes were answered less than `memory` ago: the check made
    // before decoding, which catches verbatim copies.
    bool isCopy(ByteView datagram) const;

    // True when a request with `nonce` was answered less than `memory` ago, however its
    // datagram was written.
    bool isReplay(std::string_view nonce) const;

    // Records that `datagram`, a request with `nonce`, has just been answered. Call it only
    // once the request proved the shared key, so that forged requests cannot use up a
    // teacher's nonce.
    void answered(ByteView datagram, std::string_view nonce);

    std::size_t size() const { return oldestFirst_.size(); }

  private:
    // Requests are kept as 64-bit hashes, so a long one costs no more memory than a short one.
    // A teacher's fresh random nonce matching one of these by chance is negligibly unlikely.
    using Key = std::uint64_t;
    using Seen = std::unordered_map<Key, std::chrono::steady_clock::time_point>;
    struct Entry {
        Key datagram;
        Key nonce;
        std::chrono::steady_clock::time_point at;
    };

    bool isRecent(const Seen& seen, Key key) const;
    void forgetOldest();

    Clock clock_;
    std::deque<Entry> oldestFirst_;
    Seen datagrams_;
    Seen nonces_;
};

}  // namespace sonorvale
