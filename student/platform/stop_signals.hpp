#pragma once
// SIGTERM and SIGINT (a logout, a shutdown, an administrator, Ctrl+C) turned into a call on
// the UI thread, so that the program ends through its normal quit path: the session closes
// and an unfinished receive buffer is deleted as on any other end. One object at a time;
// the previous handlers come back when it goes. UI thread only.

#include <QSocketNotifier>
#include <csignal>
#include <functional>
#include <memory>

namespace sonorvale::student {

class StopSignals {
  public:
    // `onStop` runs on the event loop once for each signal that arrives.
    explicit StopSignals(std::function<void()> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    void drain();

    std::function<void()> onStop_;
    // The signal handler writes a byte into the pipe; the notifier reads it on the loop.
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previousTerminate_ {};
    struct sigaction previousInterrupt_ {};
};

}  // namespace sonorvale::student
