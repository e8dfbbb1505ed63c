#pragma once
// The one folder the student program keeps its temporary files in (receive buffers, update
// archives, unpacked updates): made by mkdtemp, owner-only, so no other user of a shared /tmp
// can guess, plant or swap a name in it.

#include <filesystem>
#include <string_view>

#include "core/support/files.hpp"

namespace sonorvale::PrivateTemporaryFolder {

// The folder's name is this prefix and mkdtemp's six characters.
inline constexpr std::string_view prefix = "sonorvale-student-";

// Where the folder is made: the temporary folder ($TMPDIR, else /tmp), and "Sonorvale" in the
// user's cache folder when the first does not take a new folder.
std::filesystem::path preferredParent();
std::filesystem::path fallbackParent();

// This process's folder, made (0700) at the first call and made again when it has gone or
// is no longer a folder of this user's alone (a cleaner of old files, a change of $TMPDIR).
// Any thread. The error names the folder that could not be made and why, in Chinese.
Files::Result<std::filesystem::path> get();

// Whether `name` has the form of such a folder's name.
bool isFolderName(std::string_view name);

}  // namespace sonorvale::PrivateTemporaryFolder
