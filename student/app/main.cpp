// The student program: a tray program that keeps one session with the classroom's teacher.

#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "student/app/stop_signals.hpp"
#include "student/app/student_app.hpp"
#include "student/platform/log_categories.hpp"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sonorvale-student"));
    // No application display name: on X11 Qt would append it to every window title, and the
    // windows' titles (the presenter's "老师的演示") are to read exactly as they are set.
    // The program lives in the tray: closing a window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    sonorvale::student::installLogging();

    using namespace sonorvale::student;
    auto platform = PlatformServices::linuxDesktop();
    auto screens = ClassroomScreens::linuxDesktop(*platform.mainQueue, *platform.desktop);
    StudentApp app(QApplication::arguments(), std::move(platform), std::move(screens));
    StopSignals stopSignals([&app] { app.quitForSignal(); });
    QTimer::singleShot(0, &app, [&app] { app.startUp(); });
    return QApplication::exec();
}
