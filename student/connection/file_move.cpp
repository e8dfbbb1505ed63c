/*
 * Moves a file by rename, and falls back to copying only when the system reports that the two
 * paths lie on different file systems. The copy reads the source in blocks, writes each one out in
 * full, flushes and closes the target, and deletes the source last, so a failure up to then leaves
 * the source in place. A failure that ends the move is logged and returned as a text with the path
 * and the reason.
 */
#include "student/connection/file_move.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/support/log.hpp"
#include "core/support/system_error_texts.hpp"
#include "core/support/text.hpp"

namespace sonorvale::FileMove {

namespace {

constexpr std::size_t copyBlockBytes = 256 * 1024;

std::unexpected<std::string> systemError(std::string_view what, const std::filesystem::path& path,
                                         int error) {
    // The journal keeps the system's own words, which the student's text folds together.
    Log::info(Log::Area::connection, "moving a received file failed: " +
                                         Text::cleanForDisplay(path.string(), Text::Lines::one) +
                                         ": " + std::strerror(error));
    return std::unexpected(std::string(what) + " " + path.string() + "：" +
                           SystemErrorTexts::forWriteErrno(error));
}

// Closes its descriptor on every exit.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the result (a write error may only show here).
    int close() {
        int result = ::close(fd_);
        // The -1 keeps the destructor from closing the same number again, which another thread may
        // have been given by then.
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

bool writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = ENOSPC;  // only at a limit of the file system or file size
        if (written <= 0) return false;
        // A write may take only part of the block: of 262,144 bytes, 100,000 accepted leaves
        // 162,144 for the next round.
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

Files::Result<void> copyThenDelete(const std::filesystem::path& from,
                                   const std::filesystem::path& to) {
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (source.get() < 0) return systemError("无法读取文件", from, errno);
    struct stat status {};
    if (::fstat(source.get(), &status) != 0) return systemError("无法读取文件", from, errno);
    // O_EXCL refuses an existing target, and that failure returns before any unlink, so a file
    // already there is kept.
    Descriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                             status.st_mode & 07777));
    if (target.get() < 0) return systemError("无法写入文件", to, errno);

    auto failWriting = [&](int error) {
        ::unlink(to.c_str());
        return systemError("无法写入文件", to, error);
    };
    std::vector<char> block(copyBlockBytes);
    for (;;) {
        ssize_t got = ::read(source.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Saved first, since unlink may overwrite errno.
            int error = errno;
            ::unlink(to.c_str());
            return systemError("无法读取文件", from, error);
        }
        if (got == 0) break;
        if (!writeAll(target.get(), block.data(), static_cast<std::size_t>(got))) {
            return failWriting(errno);
        }
    }
    // The source may go only once the data is flushed and the close has reported no late write
    // error.
    if (::fsync(target.get()) != 0) return failWriting(errno);
    if (target.close() != 0) return failWriting(errno);
    ::unlink(from.c_str());
    return {};
}

}  // namespace

Files::Result<void> move(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    // Only EXDEV leads to a copy; rename replaces an existing target file, while the copy refuses
    // one.
    if (errno != EXDEV) return systemError("无法移动文件", to, errno);
    return copyThenDelete(from, to);
}

}  // namespace sonorvale::FileMove
