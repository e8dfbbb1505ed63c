#pragma once
// The UI thread as a queue. The program posts into the Qt event loop; tests use a fake that
// they pump by hand, so "runs on the main thread" is deterministic there.

#include <functional>

namespace sonorvale {

class MainQueue {
  public:
    virtual ~MainQueue() = default;
    // Runs `work` later on the main thread, in the order posted. Safe from any thread.
    virtual void post(std::function<void()> work) = 0;
};

}  // namespace sonorvale
