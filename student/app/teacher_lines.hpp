#pragma once
// Journal lines about what a teacher sent, without the copies of a line that a teacher
// repeats at will. Shared by the flows that quote a teacher. Main thread only.

#include <QString>

#include "core/support/repeated_log_lines.hpp"

namespace sonorvale::student {

class TeacherLines {
  public:
    void write(const QString& line);

  private:
    RepeatedLogLines lines_;
};

}  // namespace sonorvale::student
