#include "student/app/qt_main_queue.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace sonorvale::student {

void QtMainQueue::post(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

}  // namespace sonorvale::student
