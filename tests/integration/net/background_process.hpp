#pragma once
// A command-line peer running beside a test (an openssl server, say), ended when the test
// ends. Its output goes to a log file that failing tests can print.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonorvale::testing {

class BackgroundProcess {
  public:
    BackgroundProcess(const std::vector<std::string>& command, std::filesystem::path log);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Waits until something accepts TCP connections on 127.0.0.1:`port`.
    bool waitUntilListening(std::uint16_t port,
                            std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::string log() const;

  private:
    pid_t pid_ = -1;
    std::filesystem::path log_;
};

}  // namespace sonorvale::testing
