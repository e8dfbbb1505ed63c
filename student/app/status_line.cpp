#include "student/app/status_line.hpp"

#include "core/support/text.hpp"

namespace sonorvale::student {

void StatusLine::set(const std::string& text) {
    // Status texts quote the teacher (its refusal, names, notes): shown on one line, without
    // terminal escapes or reordering, and never longer than a status line should be.
    text_ = Text::cleanForDisplay(text, Text::Lines::one, Text::statusLineLength);
    testLines_.line("状态：" + text_);
    if (onChanged) onChanged(text_);
}

}  // namespace sonorvale::student
