#include "student/platform/key_guardian.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "student/platform/all_keyboards_escape_actions.hpp"

namespace sonorvale::student::KeyGuardian {
namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

// The ending signals are blocked except while waiting in ppoll(), so one that arrives
// between two looks at `stopRequested` still ends the wait. Returns the mask for ppoll().
sigset_t installSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
        sigaddset(&ending, signal);
    }
    sigset_t waiting;
    sigprocmask(SIG_BLOCK, &ending, &waiting);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigdelset(&waiting, signal);
    return waiting;
}

// A failed request must not end the guardian (Xlib's default) while maps are stripped; a
// keyboard unplugged between listing and stripping answers with one.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

void say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, text.data(), text.size());
}

void reportRemoved(const RemovedEscapeAction& removed) {
    say("removed " + removed.toLine());
}

// The program's lines on standard input.
class ProgramInput {
  public:
    // Reads what is there and hands over each whole line; false at the input's end.
    template <typename OnLine>
    bool read(OnLine&& onLine) {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0) return errno == EINTR || errno == EAGAIN;
        if (count == 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(count));
        std::size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            onLine(std::string_view(pending_).substr(0, end));
            pending_.erase(0, end + 1);
        }
        // No line of the program is this long; a stream without newlines is not kept.
        if (pending_.size() > maximumLine) pending_.clear();
        return true;
    }

  private:
    static constexpr std::size_t maximumLine = 4096;
    std::string pending_;
};

void adoptLine(AllKeyboardsEscapeActions& keyboards, std::string_view line) {
    constexpr std::string_view prefix = "adopt ";
    if (!line.starts_with(prefix)) return;
    if (const auto removed = RemovedEscapeAction::fromLine(line.substr(prefix.size())))
        keyboards.adopt(*removed);
}

// Milliseconds left until `deadline` for poll(): -1 without one.
int timeoutUntil(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

enum class Ending { Restore, ServerGone };

// Keeps every keyboard stripped until the program's input ends, the server goes, or a
// requested stop finds no successor in time.
Ending guard(Display* display, AllKeyboardsEscapeActions& keyboards, const sigset_t& waitMask) {
    ProgramInput input;
    std::optional<Clock::time_point> leavingDeadline;
    for (;;) {
        if (stopRequested && !leavingDeadline) {
            say("leaving");
            leavingDeadline = Clock::now() + std::chrono::milliseconds(leavingWaitMilliseconds);
        }
        const int timeout = timeoutUntil(leavingDeadline);
        if (timeout == 0) return Ending::Restore;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
        // Events Xlib already read (while stripping) are not on the socket any more.
        const bool queued = XQLength(display) > 0;
        timespec wait{timeout / 1000, (timeout % 1000) * 1000000L};
        if (!queued && ::ppoll(fds, 2, timeout < 0 ? nullptr : &wait, &waitMask) < 0) continue;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!input.read([&](std::string_view line) { adoptLine(keyboards, line); }))
                return Ending::Restore;
        }
        if (fds[1].revents & (POLLHUP | POLLERR)) return Ending::ServerGone;
        if (queued || (fds[1].revents & POLLIN)) {
            bool keyboardsChanged = false;
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (keyboards.concerns(event)) keyboardsChanged = true;
            }
            // Once leaving, the successor strips what changes; what this one removed now
            // could reach the program after it stopped listening.
            std::string error;
            if (keyboardsChanged && !leavingDeadline && !keyboards.strip(reportRemoved, error))
                say("failed: " + error);
        }
    }
}

}  // namespace

int run() {
    ::setsid();
    const sigset_t waitMask = installSignals();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        say("failed: no X display");
        return 1;
    }
    XSetErrorHandler(ignoreXError);
    AllKeyboardsEscapeActions keyboards(display);
    std::string error;
    if (!keyboards.watch(error)) {
        say("failed: " + error);
        XCloseDisplay(display);
        return 1;
    }
    // A keyboard whose map cannot be changed leaves the others worth guarding.
    if (!keyboards.strip(reportRemoved, error)) say("failed: " + error);
    say("engaged");
    if (guard(display, keyboards, waitMask) == Ending::Restore) {
        keyboards.restore();
        say("restored");
    }
    XCloseDisplay(display);
    return 0;
}

}  // namespace sonorvale::student::KeyGuardian
