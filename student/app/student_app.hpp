#pragma once
// The student program: runs the start-up sequence and the quit policy, and wires the flows
// that each own one part of what the program does (the session, the presentation, trust,
// updates, the teacher's commands and cards, the status menu), handing each event of the
// current session to the flows it belongs to. Main thread only.

#include <QObject>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/config/app_config.hpp"
#include "core/protocol/session_messages.hpp"
#include "student/app/cards_flow.hpp"
#include "student/app/classroom_screens.hpp"
#include "student/app/commands_flow.hpp"
#include "student/app/platform_services.hpp"
#include "student/app/presentation_flow.hpp"
#include "student/app/session_flow.hpp"
#include "student/app/status_line.hpp"
#include "student/app/status_menu_flow.hpp"
#include "student/app/teacher_lines.hpp"
#include "student/app/test_mode_lines.hpp"
#include "student/app/trust_flow.hpp"
#include "student/app/update_flow.hpp"

namespace sonorvale::student {

class StudentApp : public QObject {
  public:
    // `arguments` decide the test modes (command_line.hpp); the program's name may lead.
    StudentApp(const QStringList& arguments, PlatformServices platform, ClassroomScreens screens);
    ~StudentApp() override;

    static constexpr std::chrono::milliseconds windowedTestLimit{60000};

    // The start-up sequence; runs once the event loop is up. The flows exist from here on.
    void startUp();
    // Quitting is refused while a presentation is on screen.
    bool mayQuit() const;
    // The lock is up or the presenter has a window.
    bool screenShowing() const;
    void quit();
    // SIGTERM or SIGINT: the session closes and the program ends, presentation or not.
    void quitForSignal();
    // The menu's "立即连接教师机": postponed pairing requests may prompt again.
    void connectNow();
    // One event of the current session.
    void handle(ConnectionEvents::Event event, StudentConnection& connection);

    // Seconds on the monotonic clock: the time base of the frame-rate report.
    static double uptimeSeconds();
    // The status report at uptime `now` (seconds); restarts the frame-rate count.
    StudentStatusMessage statusReport(double now);

    const AppConfig& config() const { return config_; }
    const std::optional<std::filesystem::path>& configPath() const { return configPath_; }
    StatusLine& status() { return status_; }
    StatusMenuFlow& statusMenu() { return *statusMenu_; }
    SessionFlow& session() { return *session_; }
    PresentationFlow& presentation() { return *presentation_; }
    TrustFlow& trust() { return *trust_; }
    UpdateFlow& updates() { return *updates_; }

  private:
    void buildFlows(StudentProfile profile);
    void showStatusMenu();

    PlatformServices platform_;
    ClassroomScreens screens_;
    AppConfig config_;
    std::optional<std::filesystem::path> configPath_;
    bool windowedTest_;
    // Snapshot mode's folder; fixed at construction like windowed test mode.
    std::optional<std::filesystem::path> snapshotFolder_;
    TestModeLines testLines_;
    StatusLine status_;
    TeacherLines teacherLines_;
    std::unique_ptr<TrustFlow> trust_;
    std::unique_ptr<StatusMenuFlow> statusMenu_;
    std::unique_ptr<PresentationFlow> presentation_;
    std::unique_ptr<UpdateFlow> updates_;
    std::unique_ptr<CommandsFlow> commands_;
    std::unique_ptr<CardsFlow> cards_;
    std::unique_ptr<SessionFlow> session_;
    std::unique_ptr<Timers::Timer> testWatchdog_;
};

}  // namespace sonorvale::student
