#pragma once
// The teacher's signed commands that act outside the program: shutting down or restarting
// the computer once the screen is released, and opening a pushed page in a browser. Windowed
// test mode only prints them. Main thread only.

#include <QObject>
#include <functional>
#include <string>

#include "student/app/status_line.hpp"
#include "student/app/test_mode_lines.hpp"
#include "student/connection/student_connection_event.hpp"
#include "student/platform/browser_launcher.hpp"
#include "student/platform/power_control.hpp"

namespace sonorvale::student {

class CommandsFlow : public QObject {
  public:
    CommandsFlow(PowerControl& power, BrowserLauncher& browser, StatusLine& status,
                 const TestModeLines& testLines);

    // Takes the presentation off the screen, so the system's confirmation can be seen.
    std::function<void()> releaseScreen;

    void power(const ConnectionEvents::Power& command, const std::string& teacher);
    void openUrl(const ConnectionEvents::OpenUrl& command, const std::string& teacher);

  private:
    PowerControl& power_;
    BrowserLauncher& browser_;
    StatusLine& status_;
    const TestModeLines& testLines_;
};

}  // namespace sonorvale::student
