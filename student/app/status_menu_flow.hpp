#pragma once
// The status menu and what its own lines do: the status line and tooltip, the raised hand
// (also on the presenter's bar), the student's seat and name, start at login, the classroom
// folder and the configuration file, and the input-control and quit lines. Main thread only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/config/app_config.hpp"
#include "core/config/student_profile.hpp"
#include "core/protocol/session_messages.hpp"
#include "student/app/classroom_screens.hpp"
#include "student/app/status_line.hpp"
#include "student/app/status_menu.hpp"
#include "student/app/test_mode_lines.hpp"
#include "student/app/timers.hpp"
#include "student/platform/alerts.hpp"
#include "student/platform/desktop_services.hpp"
#include "student/platform/input_lock.hpp"
#include "student/platform/login_item.hpp"

namespace sonorvale::student {

class StatusMenuFlow {
  public:
    // Whether input control is trusted depends only on the desktop session: `inputLock` is
    // asked once, here. A test run (`testRun`) leaves the login item alone.
    StatusMenuFlow(const AppConfig& config, std::optional<std::filesystem::path> configPath,
                   StudentProfile profile, bool testRun, Alerts& alerts, LoginItem& loginItem,
                   DesktopServices& desktop, const InputLock& inputLock, Timers& timers,
                   ClassroomScreens& screens, StatusLine& status, const TestModeLines& testLines);
    ~StatusMenuFlow();

    // How often the quit line looks again whether a presentation holds the program.
    static constexpr std::chrono::milliseconds quitLineInterval{3000};

    // Whether a session to a teacher exists now, which raising the hand needs.
    std::function<bool()> sessionOpen;
    // Sends the teacher a status report now.
    std::function<void()> reportStatus;
    // The student saved a new seat or name.
    std::function<void()> onProfileSaved;
    // Whether a presentation is on screen: quitting is refused meanwhile.
    std::function<bool()> screenShowing;

    // Registers the login item when the room's policy or the student's choice asks for it.
    void syncAutoStartPolicy();
    // Shows the menu with `actions` behind its lines.
    void show(StatusMenu::Actions actions);
    // Keeps the quit line up to date from now on.
    void start();
    void refreshQuitLine();

    void toggleHand();
    // The teacher lowered the hand.
    void handCleared();
    // The seat-and-name dialog; a saved profile goes to the live session and is reported.
    void editProfile();
    void openClassroomFolder();
    void revealConfiguration();
    void explainInputControl();
    // The lock found its input refused by the desktop (false) or granted again (true): the
    // menu line, its explanation and the journal follow.
    void inputLockChanged(bool locked);
    void toggleLogin();

    StatusMenu& menu() { return *menu_; }
    const StudentProfile& profile() const { return profile_; }
    bool handRaised() const { return handRaised_; }
    // The report's hand, name and seat.
    void describe(StudentStatusMessage& report) const;

  private:
    // The hand line, the tray icon and the presenter's hand button, and the profile line.
    void refreshHandAndProfile();
    void refreshLoginItem();

    const AppConfig& config_;
    std::optional<std::filesystem::path> configPath_;
    StudentProfile profile_;
    bool testRun_;
    Alerts& alerts_;
    LoginItem& loginItem_;
    DesktopServices& desktop_;
    const InputLockReport sessionInputControl_;
    InputLockReport inputControl_;
    Timers& timers_;
    ClassroomScreens& screens_;
    StatusLine& status_;
    const TestModeLines& testLines_;
    std::unique_ptr<StatusMenu> menu_;
    bool handRaised_ = false;
    std::unique_ptr<Timers::Timer> quitLineTimer_;
};

}  // namespace sonorvale::student
