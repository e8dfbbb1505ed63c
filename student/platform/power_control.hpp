#pragma once
// Shutting down or restarting the computer with the desktop's own confirmation: the session
// manager's dialog first, then logind, then systemctl. Other programs are never ended here.

#include <QDBusConnection>
#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace sonorvale::student {

class PowerControl {
  public:
    virtual ~PowerControl() = default;
    // Accepted by one of the ways, or the message to show when every way refused.
    using Done = std::function<void(std::expected<void, std::string>)>;
    // `name` "restart" restarts, anything else shuts down. `done` runs once on the main
    // thread, never before this returns.
    virtual void execute(const std::string& name, Done done) = 0;
};

// Main thread only. Nothing waits: each way is asked without blocking and has `answerTimeout`
// to answer before the next one is tried. A request goes on after this object is destroyed.
class LinuxPowerControl : public PowerControl {
  public:
    // Where the session managers and logind are reached; asked each time a way is tried.
    struct Buses {
        std::function<QDBusConnection()> session = [] {
            return QDBusConnection::sessionBus();
        };
        std::function<QDBusConnection()> system = [] {
            return QDBusConnection::systemBus();
        };
    };
    // Generous enough for a desktop that first has to draw its dialog.
    static constexpr std::chrono::milliseconds standardAnswerTimeout{10000};

    // The desktop's session bus and the system bus.
    LinuxPowerControl();
    explicit LinuxPowerControl(Buses buses,
                               std::chrono::milliseconds answerTimeout = standardAnswerTimeout);
    void execute(const std::string& name, Done done) override;

  private:
    Buses buses_;
    std::chrono::milliseconds answerTimeout_;
};

}  // namespace sonorvale::student
