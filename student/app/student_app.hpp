#pragma once
// The application controller of the student program: owns the configuration, the profile,
// the status menu and the timers, runs the start-up sequence and the quit policy.
// Main thread only.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/config/app_config.hpp"
#include "core/config/student_profile.hpp"
#include "student/app/platform_services.hpp"
#include "student/app/status_menu.hpp"
#include "student/connection/discovery_listener.hpp"

namespace sonorvale::student {

class StudentApp : public QObject {
  public:
    StudentApp(const QStringList& arguments, PlatformServices platform);
    ~StudentApp() override;

    // The start-up sequence; runs once the event loop is up.
    void applicationDidFinishLaunching();
    // Termination is refused while a presentation is on screen.
    bool applicationShouldTerminate() const;
    void quit();

    void setStatus(const std::string& text);
    // Discovery reported a teacher (main thread).
    void teacherFound(const std::string& host, std::int64_t port);
    void syncAutoStartPolicy();

    void openClassroomFolder();
    void revealConfig();
    void toggleLogin();
    void refreshLoginItem();
    void refreshPermissionItem();

    bool windowedTest() const { return windowedTest_; }
    const AppConfig& config() const { return config_; }
    const StudentProfile& profile() const { return profile_; }
    const std::optional<std::filesystem::path>& configURL() const { return configURL_; }
    const std::string& statusText() const { return statusText_; }
    StatusMenu& statusMenu() { return *statusMenu_; }

  private:
    void buildStatusItem();
    void startDiscovery();
    void startTimers();
    void reconnectIfIdle();
    void reportStatus();
    // Prints a diagnostic line in windowed test mode only.
    void diagnostic(const std::string& text) const;

    PlatformServices platform_;
    AppConfig config_;
    StudentProfile profile_;
    std::optional<std::filesystem::path> configURL_;
    std::unique_ptr<StatusMenu> statusMenu_;
    std::unique_ptr<DiscoveryListener> discovery_;
    std::optional<std::pair<std::string, std::int64_t>> discoveredTeacher_;
    std::string statusText_ = "正在启动学生端…";
    bool windowedTest_;
    QTimer reconnectTimer_;
    QTimer statusTimer_;
    QTimer permissionTimer_;
};

}  // namespace sonorvale::student
