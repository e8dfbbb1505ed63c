/*
 * Implements the timer interface on QTimer: both factory methods build the same wrapper, which
 * starts at once and stops when its owner destroys it.
 */
#include "student/app/timers.hpp"

#include <QTimer>

namespace sonorvale::student {

namespace {

class QtTimer : public Timers::Timer {
  public:
    QtTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> work)
        : timer_(new QTimer) {
        timer_->setSingleShot(!repeating);
        // The timer is also the context object, so the connection and the captured work go away
        // with it.
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(work));
        timer_->start(interval);
    }
    // Deleted later: the timer may be destroyed from inside its own timeout.
    ~QtTimer() override {
        // Stops it right now; deletion waits for the event loop, and no timeout may run in
        // between.
        timer_->stop();
        timer_->deleteLater();
    }

  private:
    QTimer* timer_;
};

}  // namespace

std::unique_ptr<Timers::Timer> QtTimers::every(std::chrono::milliseconds interval,
                                               std::function<void()> work) {
    return std::make_unique<QtTimer>(interval, true, std::move(work));
}

std::unique_ptr<Timers::Timer> QtTimers::after(std::chrono::milliseconds delay,
                                               std::function<void()> work) {
    return std::make_unique<QtTimer>(delay, false, std::move(work));
}

}  // namespace sonorvale::student
