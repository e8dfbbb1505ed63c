#pragma once
// The main queue of the program: work posted from any thread runs in the Qt event loop.

#include "core/support/main_queue.hpp"

namespace sonorvale::student {

class QtMainQueue : public MainQueue {
  public:
    void post(std::function<void()> work) override;
};

}  // namespace sonorvale::student
