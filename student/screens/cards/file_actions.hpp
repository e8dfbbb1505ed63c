#pragma once
// What the file cards can do with a received file: open it with the desktop's default
// application for its type, or show it in the file manager. Tests pass recording fakes.

#include <filesystem>
#include <functional>

namespace sonorvale::student {

class DesktopServices;

struct FileActions {
    std::function<void(const std::filesystem::path&)> open;
    std::function<void(const std::filesystem::path&)> reveal;

    // Reveal through the desktop services; open through the desktop's MIME handler (the
    // file's type decides the application; the file itself is never executed).
    static FileActions forDesktop(DesktopServices& desktop);
};

}  // namespace sonorvale::student
