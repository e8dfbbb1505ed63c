/*
 * Sends lines about a teacher to the connection log through a repeat filter, logging only the text
 * the filter returns.
 */
#include "student/app/teacher_lines.hpp"

#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

void TeacherLines::write(const QString& line) {
    const std::string text = line.toStdString();
    if (auto written = lines_.toWrite(text, text, RepeatedLogLines::Clock::now())) {
        qCInfo(lcConnection).noquote() << QString::fromStdString(*written);
    }
}

}  // namespace sonorvale::student
