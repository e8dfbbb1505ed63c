#pragma once
// What a replacement script killed part-way leaves beside the install: its staged copy of the
// new install ("<install>.new-<pid>", up to the whole install's size) and, where the swap fell
// back to two renames, the backup of the old one ("<install>.old-<pid>"). The install itself
// is complete at every moment of the script, so at the next start these are only removed.

#include <filesystem>
#include <string>
#include <vector>

namespace sonorvale::student::InterruptedReplacement {

// Removes this user's stage and backup folders of `install` whose script (the pid in the
// name) no longer runs; links and other users' folders are left alone. Gives the names
// removed.
std::vector<std::string> clear(const std::filesystem::path& install);

}  // namespace sonorvale::student::InterruptedReplacement
