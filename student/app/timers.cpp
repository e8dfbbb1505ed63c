#include "student/app/timers.hpp"

#include <QTimer>

namespace sonorvale::student {

void QtTimers::every(std::chrono::milliseconds interval, std::function<void()> work) {
    auto* timer = new QTimer(&owner_);
    QObject::connect(timer, &QTimer::timeout, &owner_, std::move(work));
    timer->start(interval);
}

void QtTimers::after(std::chrono::milliseconds delay, std::function<void()> work) {
    QTimer::singleShot(delay, &owner_, std::move(work));
}

}  // namespace sonorvale::student
