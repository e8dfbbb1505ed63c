// The presentation lock in a process of its own on a Wayland compositor, for a test to kill:
// prints "locked" once every lock window is full screen and has the focus, then waits.

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "student/app/qt_main_queue.hpp"
#include "student/screens/lock/lock_controller.hpp"

int main(int argc, char** argv) {
    using namespace sonorvale::student;
    QApplication application(argc, argv);
    QtMainQueue queue;
    LockController lock(queue, LockServices::linuxDesktop());
    lock.lock(nullptr);
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, &lock, [&] {
        for (LockWindow* window : lock.windows())
            if (!window->windowHandle()->isExposed() || !window->isFullScreen()) return;
        if (!QGuiApplication::focusWindow()) return;
        std::printf("locked\n");
        std::fflush(stdout);
        ready.stop();
    });
    ready.start(20);
    return QApplication::exec();
}
