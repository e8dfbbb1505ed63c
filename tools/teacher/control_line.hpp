#pragma once
// The development teacher's line-based control: one action per line, a verb followed by
// words, key=value settings and flags, e.g. "command open_url payload=https://a.example/".

#include <expected>
#include <string>
#include <string_view>

#include "tools/teacher/teacher_actions.hpp"

namespace sonorvale::ControlLine {

// The action of one line; the error says what is wrong with it. "payload=" takes the rest of
// the line as it is, spaces included.
std::expected<TeacherAction, std::string> parse(std::string_view line);

// The list of verbs and their words, for --help and the "help" line.
std::string help();

}  // namespace sonorvale::ControlLine
