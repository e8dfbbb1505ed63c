#pragma once
// The teacher's reminders and class files, on the cards that show them: a reminder above
// everything, a received picture in the reference viewer and any other file on the file card.
// Windowed test mode only prints them. Main thread only.

#include "student/app/classroom_screens.hpp"
#include "student/app/status_line.hpp"
#include "student/app/test_mode_lines.hpp"
#include "student/connection/student_connection_event.hpp"

namespace sonorvale::student {

class CardsFlow {
  public:
    CardsFlow(ClassroomScreens& screens, StatusLine& status, const TestModeLines& testLines);

    void remind(const ConnectionEvents::Remind& reminder);
    void fileReceived(const ConnectionEvents::FileReceived& file, const std::string& teacher);

  private:
    ClassroomScreens& screens_;
    StatusLine& status_;
    const TestModeLines& testLines_;
};

}  // namespace sonorvale::student
