/*
 * Runs a child process with its standard streams on pipes and lets a test wait for what it prints
 * or for its end. A reader thread cuts the output into lines_ under mutex_ and signals changed_,
 * on which waitForLine and waitForLines sleep. The exit is polled with waitpid instead, and its
 * status is kept in exitStatus_, which the reader never touches. The destructor ends the child
 * first, then joins the reader.
 */
#include "tests/support/background_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace sonorvale::testing {

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program,
                                     std::vector<std::string> arguments,
                                     const Environment& environment) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Applied after the inherited variables so that these win; of two entries with the same name
    // the later one counts.
    for (const auto& [name, value] : environment) variables[name] = value;
    std::vector<std::string> environmentText;
    for (const auto& [name, value] : variables) environmentText.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into these strings, so environmentText must be complete before the first pointer
    // is taken. The same goes for `arguments` and argv below.
    for (auto& text : environmentText) envp.push_back(text.data());
    envp.push_back(nullptr);

    arguments.insert(arguments.begin(), program.string());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int output[2];
    int input[2];
    // Close-on-exec keeps the pipe ends themselves out of the child, while the copies made by dup2
    // stay open. Otherwise the child would hold a write end of its own input and never see it end.
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(input[0]);
    if (error != 0) {
        ::close(output[0]);
        ::close(input[1]);
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
    }
    input_ = input[1];
    // The thread owns this descriptor and closes it when the output ends. It starts last because
    // it uses pid-independent members that must already be constructed.
    reader_ = std::thread([this, fd = output[0]] { readOutput(fd); });
}

BackgroundProcess::~BackgroundProcess() {
    // The zero limit makes this a single check. A child still running is killed before the join,
    // because the reader stops only once the pipe's write ends are closed.
    if (!waitForExit(std::chrono::milliseconds(0))) {
        ::kill(pid_, SIGKILL);
        waitForExit(std::chrono::seconds(10));
    }
    if (input_ >= 0) ::close(input_);
    if (reader_.joinable()) reader_.join();
}

void BackgroundProcess::readOutput(int fd) {
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        std::lock_guard lock(mutex_);
        // A read may stop in the middle of a line: "ab\ncd" stores "ab" and keeps "cd", and a
        // following "ef\n" completes "cdef".
        partial_.append(buffer, static_cast<std::size_t>(count));
        for (auto newline = partial_.find('\n'); newline != std::string::npos;
             newline = partial_.find('\n')) {
            lines_.push_back(partial_.substr(0, newline));
            partial_.erase(0, newline + 1);
        }
        changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    if (!partial_.empty()) lines_.push_back(std::move(partial_));
    outputClosed_ = true;
    changed_.notify_all();
}

std::optional<std::string> BackgroundProcess::waitForLine(const std::string& text,
                                                          std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // lines_ only grows, so each wake-up continues where the last scan stopped. The scan begins at
    // the first line ever printed, so a repeated call with the same text returns the same line.
    std::size_t checked = 0;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (; checked < lines_.size(); ++checked) {
            if (lines_[checked].find(text) != std::string::npos) return lines_[checked];
        }
        if (outputClosed_) return std::nullopt;
        // Lines that arrived just as the time ran out still get one more scan.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
            checked == lines_.size()) {
            return std::nullopt;
        }
    }
}

std::size_t BackgroundProcess::waitForLines(const std::string& text, std::size_t count,
                                            std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    auto found = [&] {
        return static_cast<std::size_t>(std::ranges::count_if(
            lines_, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    };
    changed_.wait_until(lock, std::chrono::steady_clock::now() + limit,
                        [&] { return outputClosed_ || found() >= count; });
    // Counted afresh, so the result may be below `count` after a timeout or above it when more
    // lines came in.
    return found();
}

std::optional<int> BackgroundProcess::waitForExit(std::chrono::milliseconds limit) {
    // waitpid hands out a child's status only once, so later calls must answer from the stored
    // value.
    if (exitStatus_) return exitStatus_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A child ended by SIGKILL (9) gives 137.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitStatus_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool BackgroundProcess::waitUntilListening(std::uint16_t port, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected) return true;
        // Checked after the connection attempt, so a child that has ended is noticed without using
        // up the limit.
        if (waitForExit(std::chrono::milliseconds(0))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void BackgroundProcess::sendLine(const std::string& line) {
    std::string text = line + "\n";
    (void)!::write(input_, text.data(), text.size());
}

void BackgroundProcess::signal(int number) {
    ::kill(pid_, number);
}

std::vector<std::string> BackgroundProcess::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string BackgroundProcess::output() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    // Includes the unfinished last line, which waitForLine does not see until its newline arrives
    // or the output ends.
    return all + partial_;
}

}  // namespace sonorvale::testing
