/*
 * Carries SIGTERM and SIGINT from the signal handler to the event loop through a pipe: wake()
 * writes a byte, the notifier sees it, and drain() calls onStop_ outside the handler.
 */
#include "student/platform/stop_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace sonorvale::student {

namespace {

// The pipe's write end for the handler; lock-free, so reading it there is safe.
std::atomic<int> wakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void wake(int) {
    // The handler may interrupt code that is about to read errno, so the write must not change it.
    const int saved = errno;
    const char byte = 1;
    if (int fd = wakeFd.load(); fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    int ends[2];
    // Without a pipe no handler is installed, the signals keep their earlier effect, and the
    // destructor has nothing to undo.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    wakeFd.store(writeEnd_);
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { drain(); });

    struct sigaction action {};
    action.sa_handler = &wake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerminate_);
    ::sigaction(SIGINT, &action, &previousInterrupt_);
}

StopSignals::~StopSignals() {
    if (readEnd_ < 0) return;
    ::sigaction(SIGTERM, &previousTerminate_, nullptr);
    ::sigaction(SIGINT, &previousInterrupt_, nullptr);
    // The handlers are gone and the descriptor withdrawn before the pipe closes, so wake() cannot
    // write to a reused number.
    wakeFd.store(-1);
    notifier_.reset();
    ::close(readEnd_);
    ::close(writeEnd_);
}

void StopSignals::drain() {
    char bytes[16];
    ssize_t count = 0;
    // The read end does not block, so an empty pipe ends the loop; 20 waiting bytes come as 16 and
    // 4.
    while ((count = ::read(readEnd_, bytes, sizeof bytes)) > 0) {
        for (ssize_t index = 0; index < count; ++index) {
            if (onStop_) onStop_();
        }
    }
}

}  // namespace sonorvale::student
