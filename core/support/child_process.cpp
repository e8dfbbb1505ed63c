/*
 * Starts a program with posix_spawn, collects its standard error through a pipe and reaps it. The
 * spawn call wants null-terminated arrays of char pointers, so arguments and environment are first
 * built as strings and then viewed through pointer arrays. The order in `run` matters: the parent
 * closes its write end, reads the pipe to its end and only then waits, since a child blocked on a
 * full pipe would never exit.
 */
#include "core/support/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

extern char** environ;

namespace sonorvale::ChildProcess {

namespace {

// Error output beyond this is of no use in a message and is read only to let the child finish.
constexpr std::size_t maxKeptErrorBytes = 64 * 1024;

std::string describe(const std::filesystem::path& program, int error) {
    return program.string() + ": " + std::system_category().message(error);
}

std::vector<std::string> environmentWith(const Variables& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        for (const auto& [name, value] : extra) {
            // The "=" right after the name makes the match whole: an extra PATH replaces
            // "PATH=/bin" but leaves "PATHS=x" alone. The size check comes first so that the index
            // stays inside the entry.
            if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
                replaced = true;
            }
        }
        if (!replaced) entries.emplace_back(text);
    }
    for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers reach into the strings of `texts`, which must stay alive and unchanged while the
// result is in use.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Ties the file actions to a scope, so that each return in `run` releases them; a copy would
// destroy the same actions twice.
class SpawnActions {
  public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

std::expected<Outcome, std::string> run(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const Variables& extraEnvironment) {
    std::array<int, 2> errorPipe{};
    // Close-on-exec drops both original pipe ends in the child; what stays open there is the copy
    // dup2 makes as standard error.
    if (::pipe2(errorPipe.data(), O_CLOEXEC) != 0) return std::unexpected(describe(program, errno));

    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), errorPipe[1], STDERR_FILENO);

    std::vector<std::string> argumentTexts{program.string()};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    auto environmentTexts = environmentWith(extraEnvironment);
    auto argv = pointersTo(argumentTexts);
    auto envp = pointersTo(environmentTexts);

    pid_t child = 0;
    // posix_spawn returns the error number instead of setting errno, so `started` itself is
    // described below.
    int started =
        ::posix_spawn(&child, program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
    ::close(errorPipe[1]);
    if (started != 0) {
        ::close(errorPipe[0]);
        return std::unexpected(describe(program, started));
    }

    Outcome outcome;
    std::array<char, 4096> buffer{};
    for (;;) {
        ssize_t count = ::read(errorPipe[0], buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        // With 65000 bytes kept and 4096 read, 536 are appended and the rest dropped. The kept
        // text never passes the limit, so the subtraction cannot wrap.
        std::size_t room = maxKeptErrorBytes - outcome.standardError.size();
        outcome.standardError.append(buffer.data(),
                                     std::min(room, static_cast<std::size_t>(count)));
    }
    ::close(errorPipe[0]);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(describe(program, errno));
    }
    // A child ended by signal 9 gives 137.
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

}  // namespace sonorvale::ChildProcess
