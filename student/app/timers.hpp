#pragma once
// The controller's clock: repeating and one-shot timers on the main thread. Behind an
// interface so that tests advance time by hand instead of sleeping.

#include <chrono>
#include <functional>
#include <memory>

namespace sonorvale::student {

class Timers {
  public:
    // A running timer; destroying it stops it, from inside its own work too.
    class Timer {
      public:
        virtual ~Timer() = default;
    };

    virtual ~Timers() = default;
    // Runs `work` every `interval` while the returned timer lives.
    [[nodiscard]] virtual std::unique_ptr<Timer> every(std::chrono::milliseconds interval,
                                                       std::function<void()> work) = 0;
    // Runs `work` once, `delay` from now, unless the returned timer is destroyed first.
    [[nodiscard]] virtual std::unique_ptr<Timer> after(std::chrono::milliseconds delay,
                                                       std::function<void()> work) = 0;
};

// QTimer-backed timers of the program's event loop.
class QtTimers : public Timers {
  public:
    std::unique_ptr<Timer> every(std::chrono::milliseconds interval,
                                 std::function<void()> work) override;
    std::unique_ptr<Timer> after(std::chrono::milliseconds delay,
                                 std::function<void()> work) override;
};

}  // namespace sonorvale::student
