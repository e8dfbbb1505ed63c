/*
 * Wraps a DesktopServices object in two callbacks that hold it by reference, so it must outlive
 * every copy of the returned FileActions.
 */
#include "student/screens/cards/file_actions.hpp"

#include "student/platform/desktop_services.hpp"

namespace sonorvale::student {

FileActions FileActions::forDesktop(DesktopServices& desktop) {
    return {
        .open = [&desktop](const std::filesystem::path& file) { desktop.openFile(file); },
        .reveal = [&desktop](const std::filesystem::path& file) { desktop.revealFile(file); },
    };
}

}  // namespace sonorvale::student
