/*
 * Holds posted closures in a mutex-guarded queue until a test pumps them in posting order. A post
 * wakes pumpUntil(), which alternates between draining the queue and sleeping on the condition
 * variable.
 */
#include "tests/support/manual_main_queue.hpp"

namespace sonorvale::testing {

void ManualMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    posted_.notify_all();
}

int ManualMainQueue::pump() {
    int count = 0;
    for (;;) {
        std::function<void()> next;
        {
            // The lock covers only the removal: work runs unlocked, so it may post again without
            // deadlock.
            std::lock_guard lock(mutex_);
            if (work_.empty()) return count;
            next = std::move(work_.front());
            work_.pop_front();
        }
        next();
        ++count;
    }
}

bool ManualMainQueue::pumpUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pump();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [this] { return !work_.empty(); })) {
            // pump() locks this non-recursive mutex itself, so it has to be released first.
            lock.unlock();
            pump();
            return done();
        }
    }
}

}  // namespace sonorvale::testing
