#pragma once
// What an instance killed in the middle of its work leaves in the temporary folder: its
// private folder with receive buffers (up to 50 MB each), update archives and unpack folders,
// and the receive buffers and unpack folders earlier versions kept in the temporary folder
// itself. Removed at start-up, once the single-instance lock shows that no other instance can
// own them.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace sonorvale::student::StaleTemporaryFiles {

// An unpack folder this young may still be read by the replacement script of the instance
// that just quitted to install an update; it is left for a later start.
inline constexpr std::chrono::minutes unpackFolderGrace{15};

// Removes from `folder` the private folders of earlier instances (all but `ownFolder`, each
// unless it holds an unpack folder younger than the grace time at `now`), the receive buffers
// (regular files) and the unpack folders (directories, older than the grace time) that belong
// to `owner`. Entries of other users and links are left alone; a link is never followed.
// Gives the names removed.
std::vector<std::string> remove(const std::filesystem::path& folder, uid_t owner,
                                std::chrono::system_clock::time_point now,
                                const std::filesystem::path& ownFolder = {});

}  // namespace sonorvale::student::StaleTemporaryFiles
