// The student program: a tray program that keeps one session with the classroom's teacher.

#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "core/support/file_size_signal.hpp"
#include "student/app/command_line.hpp"
#include "student/app/qt_translations.hpp"
#include "student/app/student_app.hpp"
#include "student/platform/log_categories.hpp"
#include "student/platform/stop_signals.hpp"

namespace {

// Prints what --help, --version or a wrong option asks for; nullopt when the program runs.
std::optional<int> answerCommandLine(const QStringList& arguments, bool final) {
    using sonorvale::student::CommandLine::Outcome;
    const auto outcome = sonorvale::student::CommandLine::check(arguments);
    switch (outcome.action) {
        case Outcome::Action::run:
            return std::nullopt;
        case Outcome::Action::showHelp:
        case Outcome::Action::showVersion:
            std::fputs(outcome.text.c_str(), stdout);
            return 0;
        case Outcome::Action::fail:
            if (!final) return std::nullopt;
            std::fprintf(stderr, "%s\n", outcome.text.c_str());
            return sonorvale::student::CommandLine::failureStatus;
    }
    return std::nullopt;
}

// Whether Qt can open a platform at all; without one QApplication ends the process before
// a wrong option could be reported.
bool platformAvailable(const QStringList& arguments) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(variable)) return true;
    }
    return arguments.contains(QStringLiteral("-platform")) ||
           arguments.contains(QStringLiteral("--platform"));
}

// A Wayland session gets Qt's Wayland platform (XWayland if that plugin cannot start), unless
// the administrator chose one (QT_QPA_PLATFORM=xcb keeps XWayland). Returns whether it set
// the choice, which only this process may see: programs it starts choose for themselves.
bool preferWayland(const QStringList& arguments) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        arguments.contains(QStringLiteral("-platform")) ||
        arguments.contains(QStringLiteral("--platform")))
        return false;
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland;xcb"));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A file-size limit refuses a class file or an update like a full disk, never ends the
    // program.
    sonorvale::FileSizeSignal::catchAndIgnore();
    // --help and --version answer before Qt looks for a display. An option this program does
    // not know may still be one of Qt's own ("-platform offscreen"), so errors wait until the
    // application object has taken those out.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i) rawArguments << QString::fromLocal8Bit(argv[i]);
    if (auto status = answerCommandLine(rawArguments, !platformAvailable(rawArguments))) {
        return *status;
    }

    const bool platformChosen = preferWayland(rawArguments);
    QApplication application(argc, argv);
    if (platformChosen) qunsetenv("QT_QPA_PLATFORM");
    if (auto status = answerCommandLine(QApplication::arguments(), true)) return *status;
    QApplication::setApplicationName(QStringLiteral("sonorvale-student"));
    // No application display name: on X11 Qt would append it to every window title, and the
    // windows' titles (the presenter's "老师的演示") are to read exactly as they are set.
    // The program lives in the tray: closing a window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    sonorvale::student::installLogging();
    sonorvale::student::QtTranslations::installChinese();

    using namespace sonorvale::student;
    auto platform = PlatformServices::linuxDesktop();
    auto screens = ClassroomScreens::linuxDesktop(*platform.mainQueue, *platform.desktop);
    StudentApp app(QApplication::arguments(), std::move(platform), std::move(screens));
    StopSignals stopSignals([&app] { app.quitForSignal(); });
    QTimer::singleShot(0, &app, [&app] { app.startUp(); });
    return QApplication::exec();
}
