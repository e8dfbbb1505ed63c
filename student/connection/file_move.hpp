#pragma once
// Moves a received file to where it is kept. The temporary folder and the desktop may be on
// different file systems, where a rename cannot work; the file is then copied and flushed.

#include <filesystem>

#include "core/support/files.hpp"

namespace sonorvale::FileMove {

// Renames `from` to `to`; across file systems copies it into a new file `to` (which must not
// exist then), flushes it to disk and deletes `from`. On failure `from` is left as it was and
// no partial `to` remains. The error names the file and the system's reason in Chinese.
Files::Result<void> move(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace sonorvale::FileMove
