#include "student/platform/watched_launch.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "student/platform/log_categories.hpp"

extern char** environ;

namespace sonorvale::student::WatchedLaunch {

namespace {

// Holds the child's process descriptor from its start until it has ended and was reaped, so
// that a browser closed hours later leaves no zombie behind. Deleted with the application
// at the latest, which leaves the child running.
class Watch : public QObject {
  public:
    Watch(pid_t pid, int processFd, std::chrono::milliseconds watch,
          std::function<void(Outcome)> done)
        : QObject(QCoreApplication::instance()),
          pid_(pid),
          processFd_(processFd),
          done_(std::move(done)),
          ended_(std::make_unique<QSocketNotifier>(processFd, QSocketNotifier::Read)) {
        connect(ended_.get(), &QSocketNotifier::activated, this, [this] { reap(); });
        QTimer::singleShot(watch, this, [this] { report({}); });
    }
    ~Watch() override {
        ended_.reset();
        ::close(processFd_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

  private:
    void reap() {
        int status = 0;
        const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
        if (reaped == 0) return;
        ended_->setEnabled(false);
        if (reaped < 0) {
            report({});  // someone else reaped it; nothing is known about its end
        } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            report({Outcome::Kind::exitedAtOnce, 0, WEXITSTATUS(status)});
        } else if (WIFSIGNALED(status)) {
            report({Outcome::Kind::killedAtOnce, 0, WTERMSIG(status)});
        } else {
            report({});
        }
        deleteLater();
    }
    // Only the first report counts: an end after the watch is no failure to start.
    void report(Outcome outcome) {
        if (!done_) return;
        auto done = std::exchange(done_, nullptr);
        done(outcome);
    }

    pid_t pid_;
    int processFd_;
    std::function<void(Outcome)> done_;
    std::unique_ptr<QSocketNotifier> ended_;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

// Its own session (no signal of this program's terminal or process group reaches it), no
// blocked signals, and the default handling of those this program catches or ignores.
void prepare(SpawnAttributes& attributes) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) {
        sigaddset(&defaults, signal);
    }
    ::posix_spawnattr_setsigmask(attributes.get(), &none);
    ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    ::posix_spawnattr_setflags(attributes.get(),
                               POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

void start(const QString& program, const QStringList& arguments, std::chrono::milliseconds watch,
           std::function<void(Outcome)> done) {
    auto later = [&done](Outcome outcome) {
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [done = std::move(done), outcome] { done(outcome); });
    };
    std::vector<std::string> texts{QFile::encodeName(program).toStdString()};
    for (const auto& argument : arguments) texts.push_back(argument.toLocal8Bit().toStdString());
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnAttributes attributes;
    prepare(attributes);
    pid_t pid = 0;
    if (int error = ::posix_spawn(&pid, argv[0], nullptr, attributes.get(), argv.data(), environ);
        error != 0) {
        return later({Outcome::Kind::notStarted, error, 0});
    }
    // glibc 2.36 declares pidfd_open without C linkage for C++; the system call is the same.
    const int processFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (processFd < 0) {
        // Without a process descriptor the start is all that can be known.
        qCWarning(lcScreens) << "cannot watch a started program:" << qt_error_string(errno);
        return later({});
    }
    new Watch(pid, processFd, watch, std::move(done));
}

}  // namespace sonorvale::student::WatchedLaunch
