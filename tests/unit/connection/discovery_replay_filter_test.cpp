/*
 * Tests a filter that remembers answered requests in two ways: by the bytes of the datagram and by
 * the nonce. The tests set the clock themselves and follow the order a caller uses: ask isCopy and
 * isReplay first, then report answered for a proven request that was no replay. One test follows
 * the memory over time, the other its size under a flood.
 */
#include "student/connection/discovery_replay_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonorvale {
namespace {

using namespace std::chrono_literals;

class DiscoveryReplayFilterTest : public ::testing::Test {
  protected:
    void at(std::chrono::milliseconds time) { now = std::chrono::steady_clock::time_point(time); }

    std::chrono::steady_clock::time_point now{};
    DiscoveryReplayFilter filter{[this] {
        return now;
    }};
};

TEST_F(DiscoveryReplayFilterTest, DropsCopiesOfAnsweredRequestsForAWhile) {
    // Converted to milliseconds so that the steps can be placed exactly one millisecond before and
    // after the moment of forgetting.
    const auto memory = std::chrono::milliseconds(DiscoveryReplayFilter::memory);
    struct Step {
        std::chrono::milliseconds at;
        const char* datagram;
        const char* nonce;
        bool proven;  // the request proved the key and was answered
        bool isCopy;
        bool isReplay;
    };
    // A refused replay does not renew the memory: "a" is answered at 0 ms and seen again at memory
    // - 1ms, yet it is forgotten at memory. Likewise "b", answered at 4 ms, is new again at memory
    // + 4ms.
    const std::vector<Step> steps{
        {0ms, R"({"Nonce":"a","TcpPort":1})", "a", true, false, false},
        {1ms, R"({"Nonce":"a","TcpPort":1})", "a", true, true, true},   // verbatim copy
        {2ms, R"({"TcpPort":2,"Nonce":"a"})", "a", true, false, true},  // rewritten copy
        {3ms, R"({"Nonce":"b","Auth":"forged"})", "b", false, false, false},
        {4ms, R"({"Nonce":"b","Auth":"real"})", "b", true, false, false},  // forgery used nothing
        {5ms, R"({"Nonce":"b","Auth":"real"})", "b", true, true, true},
        {memory - 1ms, R"({"Nonce":"a","TcpPort":1})", "a", true, true, true},
        {memory, R"({"Nonce":"a","TcpPort":1})", "a", true, false, false},      // forgotten
        {memory + 1ms, R"({"Nonce":"a","TcpPort":1})", "a", true, true, true},  // answered anew
        {memory + 4ms, R"({"Nonce":"b","Auth":"real"})", "b", true, false, false},
    };
    for (const auto& step : steps) {
        at(step.at);
        const auto datagram = asBytes(step.datagram);
        // Both questions come before answered, which would otherwise make the request look like a
        // copy of itself.
        const bool copy = filter.isCopy(datagram);
        const bool replay = filter.isReplay(step.nonce);
        EXPECT_EQ(copy, step.isCopy) << step.datagram << " at " << step.at.count() << " ms";
        EXPECT_EQ(replay, step.isReplay) << step.datagram << " at " << step.at.count() << " ms";
        // The forged "b" fails the proof and is not recorded, so the genuine request with the same
        // nonce still passes one millisecond later.
        if (!replay && step.proven) filter.answered(datagram, step.nonce);
    }
}

TEST_F(DiscoveryReplayFilterTest, ForgetsTheRequestAnsweredLongestAgoWhenFull) {
    auto nonce = [](std::size_t n) {
        return "nonce-" + std::to_string(n);
    };
    const std::size_t flood = 3 * DiscoveryReplayFilter::capacity;
    for (std::size_t n = 0; n < flood; ++n) {
        at(std::chrono::milliseconds(n));
        filter.answered(asBytes(nonce(n)), nonce(n));
    }
    EXPECT_EQ(filter.size(), DiscoveryReplayFilter::capacity) << "a flood of nonces stays bounded";
    // With a capacity of C, the flood adds entries 0 to 3C - 1 and the last C remain. The oldest
    // kept is therefore 2C, and 2C - 1 is the newest one forgotten.
    const std::size_t oldestKept = flood - DiscoveryReplayFilter::capacity;
    EXPECT_FALSE(filter.isReplay(nonce(oldestKept - 1)));
    EXPECT_FALSE(filter.isCopy(asBytes(nonce(oldestKept - 1))));
    EXPECT_TRUE(filter.isReplay(nonce(oldestKept)));
    EXPECT_TRUE(filter.isCopy(asBytes(nonce(flood - 1))));
}

}  // namespace
}  // namespace sonorvale
