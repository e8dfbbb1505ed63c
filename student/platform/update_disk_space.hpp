#pragma once
// Whether an update fits before anything of it is written: its unpacked copy in the temporary
// folder and the copy the replacement script stages beside the install, each with a margin
// for the file systems' own bookkeeping.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "student/platform/archive_unpacker.hpp"

namespace sonorvale::student::UpdateDiskSpace {

// Room kept free besides the update itself, and the least each file and folder takes.
inline constexpr std::uint64_t marginBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t bytesPerEntry = 4096;

struct Shortfall {
    std::filesystem::path folder;  // where the space is missing
    std::uint64_t needed = 0;
    std::uint64_t available = 0;
};

// The first of the two folders whose file system has too little room (both copies count
// where they share one); nullopt when the update fits or the free space cannot be read (the
// checked writes still stop a full disk then).
std::optional<Shortfall> shortfall(const ArchiveUnpacker::Contents& contents,
                                   const std::filesystem::path& unpackFolder,
                                   const std::filesystem::path& installFolder);

}  // namespace sonorvale::student::UpdateDiskSpace
