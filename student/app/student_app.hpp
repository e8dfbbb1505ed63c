#pragma once
// The application controller of the student program: owns the configuration, the profile,
// the status menu and the timers, runs the start-up sequence and the quit policy.
// Main thread only.

#include <QObject>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/config/app_config.hpp"
#include "core/config/student_profile.hpp"
#include "core/protocol/session_messages.hpp"
#include "core/support/repeated_log_lines.hpp"
#include "core/update/update_client.hpp"
#include "student/app/classroom_screens.hpp"
#include "student/app/frame_rate_meter.hpp"
#include "student/app/platform_services.hpp"
#include "student/app/status_menu.hpp"
#include "student/app/test_mode_lines.hpp"
#include "student/app/trusted_teacher_list.hpp"
#include "student/connection/discovery_listener.hpp"
#include "student/connection/student_connection.hpp"
#include "student/video/display_layer.hpp"
#include "student/video/video_renderer.hpp"

namespace sonorvale::student {

class StudentApp : public QObject {
  public:
    // `arguments` decide the test modes (command_line.hpp); the program's name may lead.
    StudentApp(const QStringList& arguments, PlatformServices platform, ClassroomScreens screens);
    ~StudentApp() override;

    // The start-up sequence; runs once the event loop is up.
    void startUp();
    // Quitting is refused while a presentation is on screen.
    bool mayQuit() const;
    // The lock is up or the presenter has a window.
    bool screenShowing() const;
    void quit();
    // SIGTERM or SIGINT: the session closes and the program ends, presentation or not.
    void quitForSignal();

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

    // The hand line, the tray icon and the presenter's hand button, and the profile line.
    void refreshHandAndProfileMenu();
    // The seat-and-name dialog; a saved profile goes to the live session and is reported.
    void editProfileAction();
    // The trusted-teachers window; removing the connected paired teacher ends the session.
    void showTrustedTeachers();
    void openClassroomFolder();
    void revealConfig();
    void toggleLogin();
    void refreshLoginItem();
    void refreshPermissionItem();

    // The menu's "检查版本更新…": fetches and verifies the manifest, then offers the update.
    void checkUpdateAction();
    // Installs a verified update archive, or parks it while the screen is showing.
    void applyVerifiedMacUpdate(const UpdateManifest& manifest, const std::filesystem::path& zip);
    const std::optional<std::pair<UpdateManifest, std::filesystem::path>>& pendingUpdate() const {
        return pendingUpdate_;
    }

    // The time between two runs of each repeating timer.
    static constexpr std::chrono::milliseconds reconnectInterval{5000};
    static constexpr std::chrono::milliseconds statusInterval{2000};
    static constexpr std::chrono::milliseconds permissionInterval{3000};
    static constexpr std::chrono::milliseconds windowedTestLimit{60000};
    // After a reconnect during a presentation, how long the teacher has to resume it.
    static constexpr std::chrono::milliseconds resumeGrace{3000};
    static constexpr std::chrono::milliseconds countdownTick{1000};

    bool windowedTest() const { return windowedTest_; }
    const AppConfig& config() const { return config_; }
    const StudentProfile& profile() const { return profile_; }
    const std::optional<std::filesystem::path>& configPath() const { return configPath_; }
    const TrustedTeacherList& trustedTeachers() const { return *trustedTeachers_; }
    const std::string& statusText() const { return statusText_; }
    const std::string& mode() const { return mode_; }
    bool presenting() const { return presenting_; }
    const std::shared_ptr<StudentConnection>& connection() const { return connection_; }
    bool handRaised() const { return handRaised_; }
    StatusMenu& statusMenu() { return *statusMenu_; }
    const std::set<std::string>& declinedPairIds() const { return declinedPairIds_; }

  private:
    void buildStatusItem();
    void startDiscovery();
    void startTimers();
    void reconnectIfIdle();
    void onConnected(const std::string& host, StudentConnection& connection);
    void onStart(const VideoStartInfo& info);
    void onFrame(Bytes payload);
    void onStop();
    void onDisplayMode(const std::string& mode);
    // Opens a page the teacher pushed; the status says so once a browser took it, or why
    // none could.
    void openPushedPage(const std::string& url);
    void onEmergencyUnlock();
    void connectRenderer();
    // `layer`, with the pictures it shows counted for the reported frame rate.
    std::shared_ptr<DisplayLayer> counted(std::shared_ptr<DisplayLayer> layer);
    void connectScreens();
    void beginPresentation();
    void applyMode();
    void beginWindowedTest();
    void endLock();
    void startDisconnectCountdown();
    // Stops the countdown and the resume check and forgets the time left.
    void stopDisconnectCountdown();
    void checkPresentationResumed(const std::string& host);
    // The teacher came back but did not present again: the screen lets go.
    void endUnresumedPresentation();
    // Shows the pairing prompt for a request of `connection` when pairing is possible and
    // the student has not postponed this request.
    void offerPairing(const PairRequestInfo& request, StudentConnection& connection);
    // A trusted teacher was removed: a session that rested on that pairing ends.
    void dropSessionIfNoLongerTrusted();
    // Shows `text` on every lock badge and on the presenter.
    void showOnScreens(const std::string& text);
    void onUpdateChecked(Expected<UpdateCheckResult> result);
    void downloadUpdate(const UpdateCheckResult& result);
    UpdateClient& updateClient();
    // Writes a journal line about what a teacher sent, leaving out copies of a line that a
    // teacher repeats at will.
    void logTeacherLine(const QString& line);
    // A diagnostic line of windowed test mode.
    void diagnostic(const std::string& text) const { testLines_.line(text); }

    PlatformServices platform_;
    ClassroomScreens screens_;
    AppConfig config_;
    StudentProfile profile_;
    std::optional<std::filesystem::path> configPath_;
    bool windowedTest_;
    // Snapshot mode's folder; fixed at construction like windowed test mode.
    std::optional<std::filesystem::path> snapshotFolder_;
    TestModeLines testLines_;
    std::unique_ptr<StatusMenu> statusMenu_;
    std::unique_ptr<TrustedTeacherList> trustedTeachers_;
    std::unique_ptr<DiscoveryListener> discovery_;
    // Runs every connection; declared before connection_ so that it outlives it.
    SerialQueue connectionQueue_{"sonorvale.student.conn"};
    std::shared_ptr<StudentConnection> connection_;
    std::optional<std::pair<std::string, std::int64_t>> lastTeacher_;
    bool handRaised_ = false;
    // Pairing requests the student answered with "以后再说".
    std::set<std::string> declinedPairIds_;
    // The status line from before a pairing request asked for the code, for "以后再说".
    std::optional<std::string> statusBeforePairing_;
    bool presenting_ = false;
    bool ignoringCurrentPresentation_ = false;
    std::optional<std::string> currentSessionId_;
    std::optional<std::string> ignoredSessionId_;
    std::string mode_ = "fullscreen";
    std::shared_ptr<DisplayLayer> primaryLayer_;
    // The disconnect countdown's ticks, and the check after a reconnect during a presentation.
    std::unique_ptr<Timers::Timer> disconnectUnlockTimer_;
    std::unique_ptr<Timers::Timer> resumeCheckTimer_;
    std::string resumingTeacher_;
    // Seconds left before the screen of a lost teacher lets go. Set at the first loss and kept
    // through failed reconnects and reconnects without a presentation, so that a teacher who
    // stays away cannot hold the screen up; only a presentation that starts again or the end
    // of the lock clears it.
    std::optional<int> countdownRemaining_;
    std::vector<std::unique_ptr<Timers::Timer>> repeatingTimers_;
    std::unique_ptr<Timers::Timer> testWatchdog_;
    std::unique_ptr<Timers::Timer> testExit_;
    FrameRateMeter displayedFrames_;
    std::string statusText_ = "正在启动学生端…";
    std::unique_ptr<VideoRenderer> renderer_;
    std::unique_ptr<QWidget> testWindow_;
    std::shared_ptr<DisplayLayer> testLayer_;
    int testFrames_ = 0;
    // An update that arrived while the screen was showing, installed after the presentation.
    std::optional<std::pair<UpdateManifest, std::filesystem::path>> pendingUpdate_;
    std::unique_ptr<UpdateClient> updateClient_;
    RepeatedLogLines teacherLines_;
};

}  // namespace sonorvale::student
