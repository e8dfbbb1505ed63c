#pragma once
// Opening folders and showing files in the desktop's file manager.

#include <filesystem>

namespace sonorvale::student {

class DesktopServices {
  public:
    virtual ~DesktopServices() = default;
    virtual void openFolder(const std::filesystem::path& folder) = 0;
    // Selects the file in the file manager; falls back to opening its folder.
    virtual void revealFile(const std::filesystem::path& file) = 0;
};

class LinuxDesktopServices : public DesktopServices {
  public:
    void openFolder(const std::filesystem::path& folder) override;
    void revealFile(const std::filesystem::path& file) override;
};

}  // namespace sonorvale::student
