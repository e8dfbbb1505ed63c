#pragma once
// Unpacks a zip archive into a folder with its permissions, and nothing outside that folder:
// entries with "..", absolute paths, device nodes or links leading out are refused.

#include <expected>
#include <filesystem>
#include <string>

namespace sonorvale::student::ArchiveUnpacker {

struct Failure {
    enum class Kind {
        unreadable,  // not an archive that can be opened
        refused,     // an entry is unsafe, damaged or cannot be written
    } kind;
    std::string detail;  // for diagnostics
};

// `folder` must exist; on failure it may hold part of the archive.
std::expected<void, Failure> unpack(const std::filesystem::path& archive,
                                    const std::filesystem::path& folder);

}  // namespace sonorvale::student::ArchiveUnpacker
