#pragma once
// Shutting down or restarting the computer with the desktop's own confirmation: the session
// manager's dialog first, then logind, then systemctl. Other programs are never ended here.

#include <expected>
#include <filesystem>
#include <string>

namespace sonorvale::student {

class PowerControl {
  public:
    virtual ~PowerControl() = default;
    // `name` "restart" restarts, anything else shuts down. Fails with the message to show
    // when every way was refused.
    virtual std::expected<void, std::string> execute(const std::string& name) = 0;
};

class LinuxPowerControl : public PowerControl {
  public:
    std::expected<void, std::string> execute(const std::string& name) override;
};

}  // namespace sonorvale::student
