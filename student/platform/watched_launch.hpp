#pragma once
// Starts a program that is to outlive this one (a browser) and tells whether it failed at
// once: it could not be started, or it ended unsuccessfully within a short watch. The
// program runs in a session of its own and is never stopped by this side.

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace sonorvale::student::WatchedLaunch {

struct Outcome {
    enum class Kind {
        running,       // still running when the watch ended, or ended with status 0 in it
        notStarted,    // `error` (an errno value) says why
        exitedAtOnce,  // ended with `status` (not 0) within the watch
        killedAtOnce,  // ended by signal `status` within the watch
    };
    Kind kind = Kind::running;
    int error = 0;
    int status = 0;
};

// Starts `program` with `arguments` (each passed as it is, no shell) and the program's
// environment. `done` runs once on the main thread, never before start returns: at the
// program's end within `watch` or when `watch` has passed. The program is reaped whenever
// it ends, also after the watch. Main thread only.
void start(const QString& program, const QStringList& arguments, std::chrono::milliseconds watch,
           std::function<void(Outcome)> done);

}  // namespace sonorvale::student::WatchedLaunch
