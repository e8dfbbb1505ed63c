/*
 * Estimates the size of one unpacked copy and compares it with the free space at both places that
 * will hold one.
 */
#include "student/platform/update_disk_space.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace sonorvale::student::UpdateDiskSpace {

namespace {

struct FileSystem {
    dev_t device = 0;
    std::uint64_t available = 0;  // for this user, not the reserve only root may use
};

std::optional<FileSystem> fileSystemOf(const std::filesystem::path& folder) {
    struct stat info {};
    struct statvfs space {};
    if (::stat(folder.c_str(), &info) != 0 || ::statvfs(folder.c_str(), &space) != 0) {
        return std::nullopt;
    }
    // f_bavail counts units of f_frsize: 1000 units of 4096 bytes are 4,096,000 bytes.
    return FileSystem{info.st_dev, std::uint64_t{space.f_bavail} * space.f_frsize};
}

}  // namespace

std::optional<Shortfall> shortfall(const ArchiveUnpacker::Contents& contents,
                                   const std::filesystem::path& unpackFolder,
                                   const std::filesystem::path& installFolder) {
    const std::uint64_t copy = contents.bytes + contents.entries * bytesPerEntry;
    const auto unpackSystem = fileSystemOf(unpackFolder);
    const auto installSystem = fileSystemOf(installFolder);
    // If either folder could not be read, they count as separate and the readable one is checked
    // for a single copy.
    const bool shared =
        unpackSystem && installSystem && unpackSystem->device == installSystem->device;
    const std::uint64_t copiesThere = shared ? 2 : 1;
    for (const auto& [folder, system] :
         {std::pair{unpackFolder, unpackSystem}, std::pair{installFolder, installSystem}}) {
        if (!system) continue;
        // With a copy of 200 MiB, a shared file system needs 2 × 200 + 64 = 464 MiB, separate ones
        // 264 MiB each.
        const std::uint64_t needed = copiesThere * copy + marginBytes;
        if (system->available < needed) return Shortfall{folder, needed, system->available};
    }
    return std::nullopt;
}

}  // namespace sonorvale::student::UpdateDiskSpace
