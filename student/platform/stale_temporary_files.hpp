#pragma once
// What an instance killed in the middle of its work leaves in the temporary folder: file
// receive buffers (up to 50 MB each) and update unpack folders. Removed at start-up, once the
// single-instance lock shows that no other instance can own them.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace sonorvale::student::StaleTemporaryFiles {

// An unpack folder this young may still be read by the replacement script of the instance
// that just quitted to install an update; it is left for a later start.
inline constexpr std::chrono::minutes unpackFolderGrace{15};

// Removes from `folder` the receive buffers (regular files) and the unpack folders
// (directories, older than the grace time at `now`) that belong to `owner`. Entries of other
// users and links are left alone; a link is never followed. Gives the names removed.
std::vector<std::string> remove(const std::filesystem::path& folder, uid_t owner,
                                std::chrono::system_clock::time_point now);

}  // namespace sonorvale::student::StaleTemporaryFiles
