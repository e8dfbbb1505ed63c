#include "student/app/qt_main_queue.hpp"

#include <QMetaObject>
#include <QThread>

namespace sonorvale::student {

QtMainQueue::QtMainQueue() : receiver_(new QObject) {}

QtMainQueue::~QtMainQueue() {
    // The last owner may be a network worker; the receiver belongs to the main thread.
    if (QThread::currentThread() == receiver_->thread()) {
        delete receiver_;
    } else {
        receiver_->deleteLater();
    }
}

void QtMainQueue::post(std::function<void()> work) {
    QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}

}  // namespace sonorvale::student
