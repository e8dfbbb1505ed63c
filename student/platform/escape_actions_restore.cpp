#include "student/platform/escape_actions_restore.hpp"

#include "student/platform/all_keyboards_escape_actions.hpp"

namespace sonorvale::student::EscapeActionsRestore {
namespace {

// A keyboard that went away meanwhile answers with an error; Xlib's default would end the
// program.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

bool restoreOnDisplay(const std::vector<std::string>& removedLines, std::string& error) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error = "no X display";
        return false;
    }
    const auto previousHandler = XSetErrorHandler(ignoreXError);
    {
        AllKeyboardsEscapeActions keyboards(display);
        for (const auto& line : removedLines)
            if (const auto removed = RemovedEscapeAction::fromLine(line)) keyboards.adopt(*removed);
        keyboards.restore();
    }
    XCloseDisplay(display);
    XSetErrorHandler(previousHandler);
    return true;
}

}  // namespace sonorvale::student::EscapeActionsRestore
