#include "tests/support/headless_compositor.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {

namespace {

// sway refuses to run as root; as root the compositor runs as this user, and the runtime
// folder is that user's (root's clients connect all the same).
constexpr uid_t unprivileged = 65534;

std::optional<std::filesystem::path> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<HeadlessCompositor::Kind> HeadlessCompositor::kindNamed(std::string_view name) {
    for (Kind kind : {Kind::sway, Kind::kwin, Kind::mutter, Kind::weston})
        if (nameOf(kind) == name) return kind;
    return std::nullopt;
}

std::string_view HeadlessCompositor::nameOf(Kind kind) {
    switch (kind) {
        case Kind::sway:
            return "sway";
        case Kind::kwin:
            return "kwin";
        case Kind::mutter:
            return "mutter";
        case Kind::weston:
            return "weston";
    }
    return {};
}

HeadlessCompositor::HeadlessCompositor(Kind kind, const std::filesystem::path& folder,
                                       const std::string& swayConfig)
    : kind_(kind), folder_(folder) {
    const char* programName = kind == Kind::sway     ? "sway"
                              : kind == Kind::kwin   ? "kwin_wayland"
                              : kind == Kind::mutter ? "mutter"
                                                     : "weston";
    auto program = onPath(programName);
    if (!program) {
        problem_ = std::string(programName) + " is not installed";
        return;
    }
    std::filesystem::create_directories(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    const bool asRoot = ::geteuid() == 0;
    if (kind == Kind::sway) {
        writeFile(folder_ / "sway.config", swayConfig);
        if (asRoot) {
            // That user has to reach the folder: the folder it is in lets others pass (not read).
            std::filesystem::permissions(folder_.parent_path(), std::filesystem::perms::others_exec,
                                         std::filesystem::perm_options::add);
            if (::chown(folder_.c_str(), unprivileged, unprivileged) != 0 ||
                ::chown((folder_ / "sway.config").c_str(), unprivileged, unprivileged) != 0) {
                problem_ = "cannot hand the runtime folder to the unprivileged user";
                return;
            }
        }
    }
    if (kind == Kind::kwin) {
        // The installed binary carries a file capability, which a container may refuse to
        // grant at exec; a copy carries none and runs the same.
        const auto copy = folder_ / "kwin_wayland";
        std::error_code failed;
        std::filesystem::copy_file(*program, copy, failed);
        if (failed) {
            problem_ = "cannot copy kwin_wayland: " + failed.message();
            return;
        }
        program = copy;
    }
    const std::string name = "wayland-test";
    std::vector<std::string> arguments{program->string()};
    switch (kind) {
        case Kind::sway:
            arguments.insert(arguments.end(), {"-c", (folder_ / "sway.config").string()});
            break;
        case Kind::kwin:
            arguments.insert(arguments.end(),
                             {"--virtual", "--socket", name, "--width", "1280", "--height", "720",
                              "--output-count", "2", "--no-lockscreen", "--no-global-shortcuts"});
            break;
        case Kind::mutter:
            // mutter wants a session bus: one of its own, ended with it.
            arguments = {"/usr/bin/dbus-run-session",
                         "--",
                         program->string(),
                         "--headless",
                         "--wayland",
                         "--no-x11",
                         "--wayland-display=" + name,
                         "--virtual-monitor",
                         "1280x720",
                         "--virtual-monitor",
                         "1280x720"};
            break;
        case Kind::weston:
            arguments.insert(arguments.end(), {"--backend=headless-backend.so", "--socket=" + name,
                                               "--idle-time=0", "--width=1280", "--height=720"});
            break;
    }
    const std::string log = (folder_ / "compositor.log").string();
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test killed outright leaves no compositor behind. The compositor and what it
        // runs (mutter's bus) are a process group of their own, ended together.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setpgid(0, 0);
        if (::getppid() != parent) ::_exit(127);
        const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output >= 0) {
            ::dup2(output, 1);
            ::dup2(output, 2);
        }
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("WAYLAND_SOCKET");
        ::unsetenv("QT_QPA_PLATFORM");
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/compositor-bus", 1);
        ::setenv("HOME", folder_.c_str(), 1);
        // KWin offers its fake input (the tests' keyboard) only to clients it trusts.
        if (kind == Kind::kwin) ::setenv("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1", 1);
        if (kind == Kind::sway) {
            ::setenv("WLR_BACKENDS", "headless", 1);
            ::setenv("WLR_HEADLESS_OUTPUTS", "2", 1);
            ::setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
            ::setenv("WLR_RENDERER", "pixman", 1);
            if (asRoot && (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged) != 0 ||
                           ::setuid(unprivileged) != 0))
                ::_exit(126);
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // sway names its socket itself (wayland-1 in a fresh folder).
    const std::vector<std::string> candidates =
        kind == Kind::sway ? std::vector<std::string>{"wayland-1", "wayland-0"}
                           : std::vector<std::string>{name};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end && running()) {
        for (const auto& candidate : candidates) {
            if (std::filesystem::exists(folder_ / candidate)) {
                socket_ = candidate;
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    problem_ = std::string(programName) + " did not come up: " + readFile(log);
}

bool HeadlessCompositor::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
}

HeadlessCompositor::~HeadlessCompositor() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    // A compositor that hangs on its way out (KWin on a loaded machine) must not keep the
    // test from ending: after a few seconds its whole group is killed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);  // whatever of the group outlived its leader
}

void HeadlessCompositor::useForQt() const {
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    if (available()) {
        setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "wayland", 1);
    } else {
        unsetenv("WAYLAND_DISPLAY");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    unsetenv("DISPLAY");
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    // Windows draw into shared memory: no GPU driver loaded for them (Mesa's, which a
    // headless machine only emulates, keeps allocations to the process's end).
    setenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wayland-test-bus", 1);
}

std::string HeadlessCompositor::clientEnvironment() const {
    return "env -u DISPLAY XDG_RUNTIME_DIR=" + shellQuoted(folder_.string()) +
           " WAYLAND_DISPLAY=" + shellQuoted(socket_) + " ";
}

std::string HeadlessCompositor::swaymsg(const std::string& arguments) const {
    std::string socket;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        if (entry.path().filename().string().starts_with("sway-ipc.")) socket = entry.path();
    return runCommand("swaymsg -s " + shellQuoted(socket) + " " + arguments).output;
}

std::string HeadlessCompositor::xwaylandDisplay() const {
    // sway puts its XWayland server's DISPLAY in the environment of what it runs. That server
    // admits only sway's user: sway as the unprivileged user lets this process's user in.
    const auto answer = folder_ / "xwayland-display";
    const auto script = folder_ / "xwayland-display.sh";
    std::filesystem::remove(answer);
    const passwd* user = ::getpwuid(::geteuid());
    writeFile(script, "display=\"$DISPLAY\"\n" +
                          (user ? "[ -z \"$display\" ] || xhost +si:localuser:" +
                                      std::string(user->pw_name) + " >/dev/null 2>&1\n"
                                : std::string()) +
                          "echo \"$display\" > " + shellQuoted(answer.string() + ".new") +
                          " && mv " + shellQuoted(answer.string() + ".new") + " " +
                          shellQuoted(answer) + "\n");
    swaymsg("exec sh " + shellQuoted(script));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (std::filesystem::exists(answer)) {
            const std::string text = readFile(answer);
            return text.substr(0, text.find('\n'));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

}  // namespace sonorvale::testing
