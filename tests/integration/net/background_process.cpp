/*
 * Runs a command as a child process with its output sent to a log file, polls until a loopback
 * port accepts connections, and stops the child on destruction. The process id ties these steps
 * together: it is set by the fork and reset to -1 once the wait has reaped a child that ended
 * early. The destructor then leaves that id alone, since the system may have given it to another
 * process.
 */
#include "tests/integration/net/background_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& command,
                                     std::filesystem::path log)
    : log_(std::move(log)) {
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    // execv finds the end of the arguments by this null pointer. It does not search PATH, so the
    // first word must be a path.
    argv.push_back(nullptr);
    int output = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
        int input = ::open("/dev/null", O_RDONLY);
        ::dup2(input, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output);
}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

bool BackgroundProcess::waitUntilListening(std::uint16_t port, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected) return true;
        // WNOHANG makes this return 0 while the child still runs, so the loop goes on; the child's
        // own id means it has ended and is now reaped.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;  // ended early; nothing left to stop
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string BackgroundProcess::log() const {
    return readFile(log_);
}

}  // namespace sonorvale::testing
