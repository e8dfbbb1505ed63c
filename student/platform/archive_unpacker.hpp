#pragma once
// Unpacks a zip archive into a folder with its permissions, and nothing outside that folder:
// entries with "..", absolute paths, device nodes or links leading out are refused. The
// archive's directory is read first, so an archive that is unsafe or too large is refused
// before anything is written; every write is checked and each file flushed to disk.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace sonorvale::student::ArchiveUnpacker {

// An update is a few files of tens of megabytes; more than this is no update.
inline constexpr std::uint64_t maxUnpackedBytes = std::uint64_t{2} << 30;  // 2 GiB
inline constexpr std::size_t maxEntries = 20'000;

struct Failure {
    enum class Kind {
        unreadable,   // not an archive that can be opened
        refused,      // an entry is unsafe or damaged
        tooLarge,     // more than maxUnpackedBytes or maxEntries
        writeFailed,  // the system refused a write; `error` is its errno
    } kind;
    std::string detail;  // for diagnostics
    int error = 0;
};

// What an archive unpacks to, as its directory says.
struct Contents {
    std::size_t entries = 0;
    std::uint64_t bytes = 0;  // the regular files' sizes together
};

// Reads the entries' headers without writing anything: each one checked as `unpack` would,
// and counted against the caps.
std::expected<Contents, Failure> survey(const std::filesystem::path& archive);

// Unpacks an archive `survey` accepted into `folder`, which must exist. A file holding more
// than its header said is refused, so no more than `contents` is ever written. Set-user-ID,
// set-group-ID and sticky bits are dropped. On failure `folder` may hold part of the archive.
std::expected<void, Failure> unpack(const std::filesystem::path& archive,
                                    const std::filesystem::path& folder, const Contents& contents);

}  // namespace sonorvale::student::ArchiveUnpacker
