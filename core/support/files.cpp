/*
 * Reads whole files, creates folder chains and replaces files through a temporary sibling, turning
 * errno values into readable messages. A replacement runs in a fixed order: remove a leftover
 * temporary, create a new one, write everything, set the mode, flush, close, rename. The target is
 * touched only by that last step, so an earlier failure leaves its contents alone.
 */
#include "core/support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/support/system_error_texts.hpp"

namespace sonorvale::Files {

namespace {

std::unexpected<std::string> systemError(std::string_view what, const std::filesystem::path& path,
                                         int error) {
    return std::unexpected(std::string(what) + " " + path.string() + "：" +
                           SystemErrorTexts::forErrno(error));
}

constexpr mode_t privateFolderMode = 0700;
constexpr mode_t privateFileMode = 0600;

// 0600, less what an existing regular file at `target` does not allow.
mode_t modeForRewriting(const std::filesystem::path& target) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at `target` counts as no regular file and
    // gives 0600.
    if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return privateFileMode;
    // The mask also drops the file type bits: 0100644 & 0600 is 0600.
    return privateFileMode & info.st_mode;
}

}  // namespace

Result<std::string> readAll(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return systemError("无法读取文件", path, errno);
    std::ostringstream contents;
    contents << stream.rdbuf();
    // Copying an empty file sets the fail bit on `contents`, not the bad bit on `stream`, so it
    // comes back as empty text.
    if (stream.bad()) return systemError("无法读取文件", path, errno);
    return contents.str();
}

Result<void> createDirectories(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    for (const auto& component : directory) {
        partial /= component;
        if (component.empty()) continue;  // the end of a path written with a trailing slash
        struct stat info {};
        // stat follows links, so a link to a folder counts as an existing folder and keeps its
        // mode.
        if (::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        if (::mkdir(partial.c_str(), privateFolderMode) == 0) {
            ::chmod(partial.c_str(), privateFolderMode);  // the umask may have taken bits away
        } else if (errno != EEXIST) {
            return systemError("无法创建文件夹", partial, errno);
        }
    }
    // EEXIST is let through above, since another process may have made the folder between stat and
    // mkdir. This last look tells that case from a path that turns out to be something other than
    // a folder.
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0)
        return systemError("无法创建文件夹", directory, errno);
    if (!S_ISDIR(info.st_mode)) return systemError("无法创建文件夹", directory, ENOTDIR);
    return {};
}

std::filesystem::path temporarySibling(const std::filesystem::path& target) {
    auto sibling = target;
    // Appends to the name without a separator: "a/b.json" gives "a/b.json.tmp". Staying in the
    // same folder is what lets the rename replace the target in one step.
    sibling += ".tmp";
    return sibling;
}

Result<void> writeAtomically(const std::filesystem::path& target, std::string_view contents,
                             std::optional<std::filesystem::perms> permissions) {
    auto temporary = temporarySibling(target);
    ::unlink(temporary.c_str());
    const mode_t mode = permissions ? static_cast<mode_t>(*permissions) : modeForRewriting(target);
    // O_EXCL makes the open fail if anything has taken the name since the unlink, so the data goes
    // into a newly created file.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return systemError("无法写入文件", temporary, errno);
    const char* data = contents.data();
    std::size_t left = contents.size();
    // write may take only part of the data, so the loop moves on by what was accepted; empty
    // contents skip it and give an empty file.
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // Saved first because close may overwrite errno.
            int error = errno;
            ::close(fd);
            return systemError("无法写入文件", temporary, error);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::fchmod(fd, mode);  // exactly that mode, whatever the umask took away at creation
    // The data is flushed before the rename, so that the target's name is not moved to contents
    // still waiting to reach the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) return systemError("无法写入文件", temporary, errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return systemError("无法替换文件", target, errno);
    }
    return {};
}

}  // namespace sonorvale::Files
