#pragma once
// The development teacher's command line: "--name=value" or "--name value" options turned
// into TeacherSettings, with the defaults a teacher machine uses.

#include <expected>
#include <string>
#include <vector>

#include "tools/teacher/teacher_settings.hpp"

namespace sonorvale::TeacherOptions {

struct Parsed {
    TeacherSettings settings;
    bool help = false;
};

// `arguments` without the program name. The error names the offending option.
std::expected<Parsed, std::string> parse(const std::vector<std::string>& arguments);

std::string help();

}  // namespace sonorvale::TeacherOptions
