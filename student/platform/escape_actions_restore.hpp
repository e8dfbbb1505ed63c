#pragma once
// Puts the keyboards' escape actions back from this process, for when no key guardian is
// left to do it: the records are the lines the guardians reported (RemovedEscapeAction).
// Kept apart so that the program's Qt code need not see Xlib's names.

#include <string>
#include <vector>

namespace sonorvale::student::EscapeActionsRestore {

// Connects to $DISPLAY and restores every recorded action; false, with `error`, when the
// display cannot be reached. Lines that are not records are skipped.
bool restoreOnDisplay(const std::vector<std::string>& removedLines, std::string& error);

}  // namespace sonorvale::student::EscapeActionsRestore
