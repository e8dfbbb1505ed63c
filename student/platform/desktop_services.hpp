#pragma once
// Opening files and folders with the desktop's default applications, and showing files in
// its file manager.

#include <filesystem>

namespace sonorvale::student {

class DesktopServices {
  public:
    virtual ~DesktopServices() = default;
    // Opens the file with the desktop's default application for its type (never runs it).
    virtual void openFile(const std::filesystem::path& file) = 0;
    virtual void openFolder(const std::filesystem::path& folder) = 0;
    // Selects the file in the file manager; falls back to opening its folder.
    virtual void revealFile(const std::filesystem::path& file) = 0;
};

class LinuxDesktopServices : public DesktopServices {
  public:
    void openFile(const std::filesystem::path& file) override;
    void openFolder(const std::filesystem::path& folder) override;
    void revealFile(const std::filesystem::path& file) override;
};

}  // namespace sonorvale::student
