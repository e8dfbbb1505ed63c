/*
 * Clears what earlier instances left in a folder, in one pass over its entries. An entry has to
 * pass by name, then by owner, then by file type before it is touched; buffers are unlinked at
 * once, while folders must also be past the grace time. A failure on one entry skips that entry
 * alone, and only names whose removal fully succeeded are returned.
 */
#include "student/platform/stale_temporary_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string_view>
#include <system_error>

#include "core/support/private_temporary_folder.hpp"
#include "student/connection/active_file_receive.hpp"
#include "student/platform/update_installer.hpp"

namespace sonorvale::student::StaleTemporaryFiles {

namespace {

// The name must be longer than prefix and suffix together, so something has to stand between them.
bool isReceiveBuffer(std::string_view name) {
    return name.size() >
               ActiveFileReceive::tempPrefix.size() + ActiveFileReceive::tempSuffix.size() &&
           name.starts_with(ActiveFileReceive::tempPrefix) &&
           name.ends_with(ActiveFileReceive::tempSuffix);
}

bool isUnpackFolder(std::string_view name) {
    return name.size() > UpdateInstaller::unpackFolderPrefix.size() &&
           name.starts_with(UpdateInstaller::unpackFolderPrefix);
}

struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

std::chrono::system_clock::time_point modified(const struct stat& info) {
    return std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
}

// Whether a replacement script may still be copying out of this earlier instance's folder.
bool holdsYoungUnpackFolder(const std::filesystem::path& privateFolder,
                            std::chrono::system_clock::time_point now) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(privateFolder, error)) {
        struct stat info {};
        // lstat keeps a link with a matching name from counting as an unpack folder.
        if (isUnpackFolder(entry.path().filename().string()) &&
            ::lstat(entry.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            now - modified(info) < unpackFolderGrace) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> remove(const std::filesystem::path& folder, uid_t owner,
                                std::chrono::system_clock::time_point now,
                                const std::filesystem::path& ownFolder) {
    std::vector<std::string> removed;
    std::unique_ptr<DIR, CloseDirectory> directory(::opendir(folder.c_str()));
    if (!directory) return removed;
    // The descriptor belongs to the directory stream and is closed with it, so it must not be
    // closed separately.
    const int folderFd = ::dirfd(directory.get());
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        const bool buffer = isReceiveBuffer(name);
        const bool privateFolder = PrivateTemporaryFolder::isFolderName(name);
        if (!buffer && !privateFolder && !isUnpackFolder(name)) continue;
        // Paths are compared as written, so `ownFolder` must begin with the same spelling as
        // `folder`. The empty default matches no entry.
        if (privateFolder && folder / name == ownFolder) continue;
        // The entry itself, never what a link points to; in a shared folder with the sticky
        // bit nobody else can swap an entry of ours for something else afterwards.
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (info.st_uid != owner) continue;
        if (buffer) {
            if (S_ISREG(info.st_mode) && ::unlinkat(folderFd, name.c_str(), 0) == 0) {
                removed.push_back(name);
            }
            continue;
        }
        if (!S_ISDIR(info.st_mode)) continue;
        // A private folder's own age plays no part; the unpack folders in it decide. One changed
        // 10 minutes ago is kept, one changed 20 minutes ago is not, and a time in the future
        // gives a negative age and is kept too.
        if (privateFolder ? holdsYoungUnpackFolder(folder / name, now)
                          : now - modified(info) < unpackFolderGrace) {
            continue;
        }
        // remove_all takes links inside the folder away as links, never what they point to.
        std::error_code error;
        // On an error part of the folder may already be gone, yet its name is not reported.
        std::filesystem::remove_all(folder / name, error);
        if (!error) removed.push_back(name);
    }
    return removed;
}

}  // namespace sonorvale::student::StaleTemporaryFiles
