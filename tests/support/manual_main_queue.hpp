#pragma once
// The main queue of tests: work posted from any thread waits until the test pumps it on the
// test's own thread, so "delivered on the main thread" is checked deterministically.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "core/support/main_queue.hpp"

namespace sonorvale::testing {

class ManualMainQueue : public MainQueue {
  public:
    void post(std::function<void()> work) override;

    // Runs everything posted so far (and what that posts); returns how many ran.
    int pump();

    // Pumps until `done()` is true or the time is up; returns `done()`.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
};

}  // namespace sonorvale::testing
