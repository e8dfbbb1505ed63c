#pragma once
// The controller's clock: repeating and one-shot timers on the main thread. Behind an
// interface so that tests advance time by hand instead of sleeping.

#include <QObject>
#include <chrono>
#include <functional>

namespace sonorvale::student {

class Timers {
  public:
    virtual ~Timers() = default;
    // Runs `work` every `interval` until the timers are destroyed.
    virtual void every(std::chrono::milliseconds interval, std::function<void()> work) = 0;
    // Runs `work` once, `delay` from now, unless the timers are destroyed first.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// QTimer-backed timers of the program's event loop.
class QtTimers : public Timers {
  public:
    void every(std::chrono::milliseconds interval, std::function<void()> work) override;
    void after(std::chrono::milliseconds delay, std::function<void()> work) override;

  private:
    QObject owner_;  // parent of every timer, so they all stop with this object
};

}  // namespace sonorvale::student
