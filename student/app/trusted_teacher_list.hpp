#pragma once
// The trusted-teachers store as the main thread sees it: read once, kept in memory and read
// again whenever the file or its folder changes (a pairing on a connection's queue, another
// copy of the program, an administrator), so the 2-second report never touches the disk.
// Main thread only.

#include <QFileSystemWatcher>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/config/trusted_teachers.hpp"

namespace sonorvale::student {

class TrustedTeacherList {
  public:
    explicit TrustedTeacherList(std::filesystem::path file);

    const std::vector<TrustedTeacher>& entries() const { return entries_; }
    std::vector<std::string> keys() const;
    std::optional<std::string> name(const std::string& key) const;
    // Reads the file again now, for callers that have just written it.
    void reload();

  private:
    // Watches the file, or the nearest folder on its path that exists while it does not.
    void watch();

    std::filesystem::path file_;
    std::vector<TrustedTeacher> entries_;
    QFileSystemWatcher watcher_;
};

}  // namespace sonorvale::student
