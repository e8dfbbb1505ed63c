#pragma once
// The release tool's commands: `keygen DIR`, `manifest ...` and `verify ...` (see `help()`).
// All a publisher needs to sign a release of the student program for the rooms.

#include <ostream>
#include <string>
#include <vector>

namespace sonorvale::ReleaseTool {

// Runs one command; `arguments` exclude the program's name. Returns the exit status: 0 done,
// 1 refused or failed (the reason on `errors`), 2 a command line that cannot be understood.
int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors);

std::string help();

}  // namespace sonorvale::ReleaseTool
