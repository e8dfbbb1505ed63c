#include "student/platform/stale_temporary_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string_view>
#include <system_error>

#include "student/app/update_installer.hpp"
#include "student/connection/active_file_receive.hpp"

namespace sonorvale::student::StaleTemporaryFiles {

namespace {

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

}  // namespace

std::vector<std::string> remove(const std::filesystem::path& folder, uid_t owner,
                                std::chrono::system_clock::time_point now) {
    std::vector<std::string> removed;
    std::unique_ptr<DIR, CloseDirectory> directory(::opendir(folder.c_str()));
    if (!directory) return removed;
    const int folderFd = ::dirfd(directory.get());
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        const bool buffer = isReceiveBuffer(name);
        if (!buffer && !isUnpackFolder(name)) continue;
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
        if (!S_ISDIR(info.st_mode) || now - modified(info) < unpackFolderGrace) continue;
        // remove_all takes links inside the folder away as links, never what they point to.
        std::error_code error;
        std::filesystem::remove_all(folder / name, error);
        if (!error) removed.push_back(name);
    }
    return removed;
}

}  // namespace sonorvale::student::StaleTemporaryFiles
