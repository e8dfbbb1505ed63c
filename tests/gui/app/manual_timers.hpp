#pragma once
// Timers for controller tests: nothing runs until the test advances the clock by hand.

#include <chrono>
#include <functional>
#include <vector>

#include "student/app/timers.hpp"

namespace sonorvale::student::testing {

class ManualTimers : public Timers {
  public:
    using Duration = std::chrono::milliseconds;

    void every(Duration interval, std::function<void()> work) override {
        entries_.push_back({now_ + interval, interval, std::move(work)});
    }
    void after(Duration delay, std::function<void()> work) override {
        entries_.push_back({now_ + delay, Duration::zero(), std::move(work)});
    }

    // Moves the clock forward, running every timer that falls due on the way, in time order.
    void advance(Duration step) {
        const Duration end = now_ + step;
        for (;;) {
            Entry* next = nullptr;
            for (auto& entry : entries_) {
                if (entry.work && entry.due <= end && (!next || entry.due < next->due)) {
                    next = &entry;
                }
            }
            if (!next) break;
            now_ = next->due;
            auto work = next->work;
            if (next->interval > Duration::zero()) {
                next->due += next->interval;
            } else {
                next->work = nullptr;
            }
            work();
        }
        now_ = end;
    }

    // The intervals of the repeating timers, in the order they were started.
    std::vector<Duration> repeatingIntervals() const {
        std::vector<Duration> intervals;
        for (const auto& entry : entries_) {
            if (entry.interval > Duration::zero()) intervals.push_back(entry.interval);
        }
        return intervals;
    }

  private:
    struct Entry {
        Duration due;
        Duration interval;  // zero for a one-shot timer
        std::function<void()> work;
    };
    Duration now_{0};
    std::vector<Entry> entries_;
};

}  // namespace sonorvale::student::testing
