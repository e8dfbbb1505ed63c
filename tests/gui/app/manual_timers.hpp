/*
 * Replaces real timers with entries on a clock that moves only inside advance(), so a test decides
 * when periodic and one-shot work runs. every() and after() share add(), which stores an entry and
 * returns a handle with a weak reference to it. An entry without work is finished, because its
 * handle was destroyed or its single run has begun, and advance() drops such entries before each
 * search.
 */
#pragma once
// Timers for controller tests: nothing runs until the test advances the clock by hand.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "student/app/timers.hpp"

namespace sonorvale::student::testing {

class ManualTimers : public Timers {
  public:
    using Duration = std::chrono::milliseconds;

    std::unique_ptr<Timer> every(Duration interval, std::function<void()> work) override {
        return add(interval, interval, std::move(work));
    }
    std::unique_ptr<Timer> after(Duration delay, std::function<void()> work) override {
        return add(delay, Duration::zero(), std::move(work));
    }

    // Moves the clock forward, running every timer that falls due on the way, in time order.
    void advance(Duration step) {
        const Duration end = now_ + step;
        for (;;) {
            std::erase_if(entries_, [](const auto& entry) { return !entry->work; });
            std::shared_ptr<Entry> next;
            for (const auto& entry : entries_) {
                // The strict comparison lets the entry added first win a tie.
                if (entry->due <= end && (!next || entry->due < next->due)) next = entry;
            }
            if (!next) break;
            now_ = next->due;
            // A copy is run because the work may destroy its own handle, which clears the stored
            // function.
            auto work = next->work;
            if (next->interval > Duration::zero()) {
                // The next turn counts from the due time, so a 2 s timer made at 0 runs at 2 s and
                // 4 s in one step of 5 s.
                next->due += next->interval;
            } else {
                next->work = nullptr;
            }
            work();
        }
        now_ = end;
    }

  private:
    struct Entry {
        Duration due;
        Duration interval;  // zero for a one-shot timer
        std::function<void()> work;
    };
    struct Handle : Timer {
        std::weak_ptr<Entry> entry;
        ~Handle() override {
            if (auto alive = entry.lock()) alive->work = nullptr;
        }
    };

    std::unique_ptr<Timer> add(Duration delay, Duration interval, std::function<void()> work) {
        auto entry = std::make_shared<Entry>(Entry{now_ + delay, interval, std::move(work)});
        entries_.push_back(entry);
        auto handle = std::make_unique<Handle>();
        handle->entry = entry;
        return handle;
    }

    Duration now_{0};
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace sonorvale::student::testing
