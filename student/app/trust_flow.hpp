#pragma once
// Trust in teachers: the trusted-teachers list as the program keeps it, the pairing prompt
// for a teacher's request and what the student's answer does, and the trusted-teachers
// window, whose removal of the connected paired teacher ends the session. Main thread only.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/config/app_config.hpp"
#include "student/app/classroom_screens.hpp"
#include "student/app/status_line.hpp"
#include "student/app/teacher_lines.hpp"
#include "student/app/test_mode_lines.hpp"
#include "student/app/trusted_teacher_list.hpp"
#include "student/connection/student_connection.hpp"

namespace sonorvale::student {

class TrustFlow : public QObject {
  public:
    // Reads the trusted-teachers store at its default path and follows it as it changes.
    TrustFlow(const AppConfig& config, ClassroomScreens& screens, StatusLine& status,
              const TestModeLines& testLines, TeacherLines& teacherLines);

    // The current session, if any.
    std::function<std::shared_ptr<StudentConnection>()> session;
    // Sends the teacher a status report now (a pairing succeeded).
    std::function<void()> reportStatus;

    const TrustedTeacherList& teachers() const { return *teachers_; }
    // Whether any teacher key is known, configured or paired: the report says so.
    bool keysConfigured() const;
    const std::set<std::string>& declinedPairIds() const { return declinedPairIds_; }

    void trustRequired(const ConnectionEvents::TrustRequired& event, const std::string& teacher);
    // Shows the pairing prompt for a request of `connection` when pairing is possible and the
    // student has not postponed this request.
    void pairRequested(const ConnectionEvents::PairRequested& event, StudentConnection& connection);
    // The session ended or was replaced: its request no longer stands.
    void sessionGone();
    // The menu's "立即连接教师机": requests the student postponed may prompt again.
    void forgetPostponedRequests();
    // The trusted-teachers window; removing the connected paired teacher ends the session.
    void showTrustedTeachers();

  private:
    void offerPairing(const PairRequestInfo& request, StudentConnection& connection);
    // A trusted teacher was removed: a session that rested on that pairing ends.
    void dropSessionIfNoLongerTrusted();
    std::shared_ptr<StudentConnection> currentSession() const;

    const AppConfig& config_;
    ClassroomScreens& screens_;
    StatusLine& status_;
    const TestModeLines& testLines_;
    TeacherLines& teacherLines_;
    std::unique_ptr<TrustedTeacherList> teachers_;
    // Pairing requests the student answered with "以后再说".
    std::set<std::string> declinedPairIds_;
    // The status line from before a pairing request asked for the code, for "以后再说".
    std::optional<std::string> statusBeforePairing_;
};

}  // namespace sonorvale::student
