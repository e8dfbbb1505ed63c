#pragma once
// The session with a teacher: listening for teachers, opening a session to the one found,
// configured or last seen (and again every few seconds while there is none), which session
// discovery may replace, the periodic status report, and what the session's own events say in
// the status line. Every event of the current session is handed on. Main thread only.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/app_config.hpp"
#include "core/config/student_profile.hpp"
#include "core/protocol/session_messages.hpp"
#include "core/support/main_queue.hpp"
#include "core/support/serial_queue.hpp"
#include "student/app/status_line.hpp"
#include "student/app/teacher_lines.hpp"
#include "student/app/test_mode_lines.hpp"
#include "student/app/timers.hpp"
#include "student/app/trusted_teacher_list.hpp"
#include "student/connection/discovery_listener.hpp"
#include "student/connection/student_connection.hpp"
#include "student/platform/alerts.hpp"

namespace sonorvale::student {

class SessionFlow : public QObject {
  public:
    // A session's configuration names the trusted `teachers` and carries `profile`; both
    // outlive the flow.
    SessionFlow(const AppConfig& config, std::optional<std::filesystem::path> configPath,
                const StudentProfile& profile, const TrustedTeacherList& teachers, Alerts& alerts,
                Timers& timers, std::shared_ptr<MainQueue> mainQueue, StatusLine& status,
                const TestModeLines& testLines, TeacherLines& teacherLines);
    ~SessionFlow() override;

    // The time between two reconnect attempts and between two status reports.
    static constexpr std::chrono::milliseconds reconnectInterval{5000};
    static constexpr std::chrono::milliseconds statusInterval{2000};

    // Every event of the current session, on the main thread.
    std::function<void(ConnectionEvents::Event event, StudentConnection& connection)> onEvent;
    // The report to send the teacher now.
    std::function<StudentStatusMessage()> statusReport;
    // Discovery replaced the current session before it was trusted.
    std::function<void()> onReplaced;

    // Listens for teachers, connects to the configured one and starts the repeating work.
    void start();
    // Opens a session to the teacher unless one exists.
    void connect(const std::string& host, std::int64_t port);
    // Discovery reported a teacher.
    void teacherFound(const std::string& host, std::int64_t port);
    // The menu's "立即连接教师机".
    void connectNow();
    void reportStatus();
    // The profile changed: the session's next first report carries it.
    void profileChanged();
    // Closes the session; an unfinished receive buffer goes with it.
    void close();

    const std::shared_ptr<StudentConnection>& connection() const { return connection_; }
    bool teacherVerified() const { return connection_ && connection_->teacherVerified(); }

    void connected(const ConnectionEvents::Connected& event, StudentConnection& connection);
    void ended(const ConnectionEvents::Disconnected& event, StudentConnection& connection);
    void note(const ConnectionEvents::Note& event, StudentConnection& connection);

  private:
    void startDiscovery();
    void reconnectIfIdle();

    const AppConfig& config_;
    std::optional<std::filesystem::path> configPath_;
    const StudentProfile& profile_;
    const TrustedTeacherList& teachers_;
    Alerts& alerts_;
    Timers& timers_;
    std::shared_ptr<MainQueue> mainQueue_;
    StatusLine& status_;
    const TestModeLines& testLines_;
    TeacherLines& teacherLines_;
    std::unique_ptr<DiscoveryListener> discovery_;
    // Runs every connection; declared before connection_ so that it outlives it.
    SerialQueue connectionQueue_{"sonorvale.student.conn"};
    std::shared_ptr<StudentConnection> connection_;
    std::optional<std::pair<std::string, std::int64_t>> lastTeacher_;
    std::vector<std::unique_ptr<Timers::Timer>> repeatingTimers_;
};

}  // namespace sonorvale::student
