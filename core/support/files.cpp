#include "core/support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sonorvale::Files {

namespace {

std::unexpected<std::string> systemError(std::string_view what, const std::filesystem::path& path,
                                         int error) {
    return std::unexpected(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

Result<std::string> readAll(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return systemError("无法读取文件", path, errno);
    std::ostringstream contents;
    contents << stream.rdbuf();
    if (stream.bad()) return systemError("无法读取文件", path, errno);
    return contents.str();
}

Result<void> createDirectories(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return systemError("无法创建文件夹", directory, error.value());
    return {};
}

std::filesystem::path temporarySibling(const std::filesystem::path& target) {
    auto sibling = target;
    sibling += ".tmp";
    return sibling;
}

Result<void> writeAtomically(const std::filesystem::path& target, std::string_view contents,
                             std::optional<std::filesystem::perms> permissions) {
    auto temporary = temporarySibling(target);
    ::unlink(temporary.c_str());
    mode_t mode = permissions ? static_cast<mode_t>(*permissions) : 0666;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return systemError("无法写入文件", temporary, errno);
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            int error = errno;
            ::close(fd);
            return systemError("无法写入文件", temporary, error);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (permissions) ::fchmod(fd, mode);  // exactly what was asked, whatever the umask
    if (::fsync(fd) != 0 || ::close(fd) != 0) return systemError("无法写入文件", temporary, errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return systemError("无法替换文件", target, errno);
    }
    return {};
}

}  // namespace sonorvale::Files
