#include "student/platform/key_guardian.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "student/platform/xkb_escape_actions.hpp"

namespace sonorvale::student::KeyGuardian {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

void installSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: poll() returns at once with EINTR
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

// A failed request must not end the guardian (Xlib's default) while the map is stripped.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

void say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, text.data(), text.size());
}

// Reads and drops the program's input; false at its end.
bool inputStillOpen() {
    char buffer[64];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count > 0) return true;
        if (count < 0 && errno == EINTR) return true;
        return false;
    }
}

}  // namespace

int run() {
    ::setsid();
    installSignals();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        say("failed: no X display");
        return 1;
    }
    XSetErrorHandler(ignoreXError);
    int opcode = 0, xkbEvent = 0, xkbError = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &xkbEvent, &xkbError, &major, &minor)) {
        say("failed: the X server has no keyboard extension");
        XCloseDisplay(display);
        return 1;
    }
    XkbEscapeActions escapes(display);
    std::string error;
    if (!escapes.strip(error)) {
        escapes.restore();
        say("failed: " + error);
        XCloseDisplay(display);
        return 1;
    }
    // A new keyboard, or a new layout, brings the server's default actions back.
    const unsigned watched = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, watched, watched);
    XSync(display, False);
    say("engaged");

    bool serverGone = false;
    while (!stopRequested) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;  // EINTR: the loop condition decides
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!inputStillOpen()) break;
        }
        if (fds[1].revents & (POLLHUP | POLLERR)) {
            serverGone = true;
            break;
        }
        if (fds[1].revents & POLLIN) {
            bool keyboardChanged = false;
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == xkbEvent) keyboardChanged = true;
            }
            if (keyboardChanged && !escapes.strip(error)) say("failed: " + error);
        }
    }
    if (!serverGone) escapes.restore();
    XCloseDisplay(display);
    return 0;
}

}  // namespace sonorvale::student::KeyGuardian
