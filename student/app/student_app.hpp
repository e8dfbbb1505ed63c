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
#include "core/protocol/session_messages.hpp"
#include "student/app/frame_rate_meter.hpp"
#include "student/app/platform_services.hpp"
#include "student/app/status_menu.hpp"
#include "student/connection/discovery_listener.hpp"
#include "student/connection/student_connection.hpp"
#include "student/screens/display_layer.hpp"
#include "student/screens/video_renderer.hpp"

namespace sonorvale::student {

class StudentApp : public QObject {
  public:
    StudentApp(const QStringList& arguments, PlatformServices platform);
    ~StudentApp() override;

    // The start-up sequence; runs once the event loop is up.
    void startUp();
    // Termination is refused while a presentation is on screen.
    bool mayQuit() const;
    void quit();

    void setStatus(const std::string& text);
    // Opens a session to the teacher unless one exists.
    void connect(const std::string& host, std::int64_t port);
    // Discovery reported a teacher (main thread).
    void teacherFound(const std::string& host, std::int64_t port);
    // The menu's "立即连接教师机".
    void connectNow();
    void reportStatus();
    // Seconds on the monotonic clock: the time base of the frame-rate report.
    static double uptimeSeconds();
    // The status report at uptime `now` (seconds); restarts the frame-rate count.
    StudentStatusMessage statusReport(double now);
    void toggleHand();
    // One event of the current connection (main thread).
    void handle(ConnectionEvents::Event event, StudentConnection& connection);
    void syncAutoStartPolicy();

    void openClassroomFolder();
    void revealConfig();
    void toggleLogin();
    void refreshLoginItem();
    void refreshPermissionItem();

    bool windowedTest() const { return windowedTest_; }
    const AppConfig& config() const { return config_; }
    const StudentProfile& profile() const { return profile_; }
    const std::optional<std::filesystem::path>& configPath() const { return configPath_; }
    const std::string& statusText() const { return statusText_; }
    const std::shared_ptr<StudentConnection>& connection() const { return connection_; }
    bool handRaised() const { return handRaised_; }
    StatusMenu& statusMenu() { return *statusMenu_; }

  private:
    void buildStatusItem();
    void startDiscovery();
    void startTimers();
    void reconnectIfIdle();
    void refreshHandMenu();
    void onConnected(const std::string& host, StudentConnection& connection);
    void onStart(const VideoStartInfo& info);
    void onFrame(Bytes payload);
    void onStop();
    void connectRenderer();
    void beginPresentation();
    void beginWindowedTest();
    void endLock();
    // Prints a diagnostic line in windowed test mode only.
    void diagnostic(const std::string& text) const;

    PlatformServices platform_;
    AppConfig config_;
    StudentProfile profile_;
    std::optional<std::filesystem::path> configPath_;
    std::unique_ptr<StatusMenu> statusMenu_;
    bool windowedTest_;
    std::unique_ptr<DiscoveryListener> discovery_;
    // Runs every connection; declared before connection_ so that it outlives it.
    SerialQueue connectionQueue_{"sonorvale.student.conn"};
    std::shared_ptr<StudentConnection> connection_;
    std::optional<std::pair<std::string, std::int64_t>> lastTeacher_;
    bool handRaised_ = false;
    bool presenting_ = false;
    bool ignoringCurrentPresentation_ = false;
    std::optional<std::string> currentSessionId_;
    std::optional<std::string> ignoredSessionId_;
    std::string mode_ = "fullscreen";
    FrameRateMeter displayedFrames_;
    std::string statusText_ = "正在启动学生端…";
    std::unique_ptr<VideoRenderer> renderer_;
    std::unique_ptr<QWidget> testWindow_;
    std::shared_ptr<DisplayLayer> testLayer_;
    int testFrames_ = 0;
    QTimer reconnectTimer_;
    QTimer statusTimer_;
    QTimer permissionTimer_;
};

}  // namespace sonorvale::student
