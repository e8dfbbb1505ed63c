#include "student/video/decode_speed_monitor.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace sonorvale::student {
namespace {

constexpr double ticksPerSecond = 90000.0;
// Time stamp steps outside this range are gaps or jumps in the stream, not its frame rate.
constexpr std::uint64_t shortestInterval = 90;    // 1 ms
constexpr std::uint64_t longestInterval = 45000;  // 0.5 s

}  // namespace

std::chrono::nanoseconds DecodeSpeedMonitor::threadCpuTime() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

void DecodeSpeedMonitor::record(std::chrono::nanoseconds cost, std::optional<std::uint64_t> pts) {
    if (decodes_ == window) {
        // A window's averages are kept as the weight of its older half.
        decodes_ /= 2;
        totalCost_ /= 2;
        intervals_ /= 2;
        totalInterval_ /= 2;
    }
    ++decodes_;
    totalCost_ += cost;
    if (pts && lastPts_ && *pts > *lastPts_) {
        const std::uint64_t step = *pts - *lastPts_;
        if (step >= shortestInterval && step <= longestInterval) {
            ++intervals_;
            totalInterval_ += step;
        }
    }
    if (pts) lastPts_ = pts;
}

int DecodeSpeedMonitor::threadsFor(int current) const {
    if (decodes_ < window / 2 || intervals_ < window / 4 || current >= maxThreads) return current;
    const double cost = std::chrono::duration<double>(totalCost_).count() / decodes_;
    const double interval = static_cast<double>(totalInterval_) / intervals_ / ticksPerSecond;
    if (cost <= budget * interval) return current;
    if (current > 1) return current + 1;  // a frame-threaded decoder's cost is its throughput
    // One thread's cost spread over threads that each get half the interval, so that the
    // pipeline keeps up with room to spare.
    const int needed = static_cast<int>(std::ceil(cost / (interval / 2)));
    return std::clamp(needed, 2, maxThreads);
}

void DecodeSpeedMonitor::restart() {
    *this = DecodeSpeedMonitor{};
}

}  // namespace sonorvale::student
