#pragma once
// A main queue for benchmarks without an event loop: posted work runs at once, on the
// posting thread.

#include "core/support/main_queue.hpp"

namespace sonorvale::bench {

class InlineMainQueue : public MainQueue {
  public:
    void post(std::function<void()> work) override { work(); }
};

}  // namespace sonorvale::bench
