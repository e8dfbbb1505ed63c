/*
 * Forks an Xvfb that reports its display number through a pipe, and builds the display name from
 * that number. An empty name means unavailable, while the pid tracks the child separately:
 * running() reaps a child that has ended, and the destructor ends and reaps one that has not.
 * useForQt() changes process-wide environment variables, so it has to come before the Qt
 * application is made.
 */
#include "tests/support/private_x_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace sonorvale::testing {

PrivateXServer::PrivateXServer() {
    const char* program = "/usr/bin/Xvfb";
    if (!std::filesystem::exists(program)) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test killed outright leaves no server behind. Tests make their servers on the
        // main thread, whose end is the process's end.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl took effect, no signal would come; a changed parent id
        // reveals that.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(fds[1], 3);  // dup2 leaves the copy open across exec
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 2);
        ::execl(program, program, "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten",
                "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd reading{fds[0], POLLIN, 0};
    // Reads byte by byte up to the newline, so "153\n" gives 153. End of file or ten silent
    // seconds also end the loop.
    while (pid_ > 0 && ::poll(&reading, 1, 10000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) return;
    const std::string socket = "/tmp/.X11-unix/X" + number;
    // Waits at most 200 times 10 ms, about two seconds, for the socket to appear.
    for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    name_ = ":" + number;
}

bool PrivateXServer::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    // The child is reaped and its id may be reused: forgetting it keeps the destructor from
    // signalling a stranger.
    pid_ = -1;
    return false;
}

PrivateXServer::~PrivateXServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

void PrivateXServer::useForQt(const std::string& bus) const {
    if (available()) {
        setenv("DISPLAY", name_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_SESSION_TYPE", "x11", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=/nonexistent/" + bus).c_str(), 1);
}

}  // namespace sonorvale::testing
