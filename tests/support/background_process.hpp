#pragma once
// A program started by an end-to-end test and watched while it runs: its output (standard
// output and standard error together) is collected line by line, and the test waits for
// a line or for the exit. The program is killed when the object goes away.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sonorvale::testing {

class BackgroundProcess {
  public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Starts `program` with `arguments`; `environment` is added to (and overrides) this
    // process's environment. Throws std::runtime_error when the program cannot start.
    BackgroundProcess(const std::filesystem::path& program, std::vector<std::string> arguments,
                      const Environment& environment = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Waits until a line containing `text` has been printed; returns that line.
    std::optional<std::string> waitForLine(
        const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits until `count` lines containing `text` have been printed, or the time is up, or
    // the output has ended; returns how many such lines there are then.
    std::size_t waitForLines(const std::string& text, std::size_t count,
                             std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits for the exit; returns the status (128 + signal when killed).
    std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits until something accepts TCP connections on 127.0.0.1:`port`; false when the
    // program ended first or the time is up.
    bool waitUntilListening(std::uint16_t port,
                            std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Writes a line to the program's standard input.
    void sendLine(const std::string& line);
    // Sends SIGTERM (or another signal).
    void signal(int number);

    std::vector<std::string> lines();
    std::string output();
    pid_t pid() const { return pid_; }

  private:
    void readOutput(int fd);

    pid_t pid_ = -1;
    int input_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::string partial_;
    std::optional<int> exitStatus_;
    bool outputClosed_ = false;
};

}  // namespace sonorvale::testing
