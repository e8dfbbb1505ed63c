/*
 * Streams a transfer into a new temporary file while hashing and counting it. The calls run in
 * order: create(), append() for each chunk, finishWriting(), then moveTo(); append() needs the
 * descriptor that the later two close. fd_ and ownsFile_ record what is already done, so closing
 * and cleaning up can be repeated.
 */
#include "student/connection/active_file_receive.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/support/hex.hpp"
#include "core/support/system_error_texts.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode_case.hpp"
#include "student/connection/file_move.hpp"

namespace sonorvale {

Files::Result<std::unique_ptr<ActiveFileReceive>> ActiveFileReceive::create(
    Offer offer, const std::filesystem::path& folder) {
    auto path = folder / (std::string(tempPrefix) + Crypto::randomUuid() + std::string(tempSuffix));
    // O_EXCL refuses any existing name, a planted link included.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(path.string() + "：" + SystemErrorTexts::forErrno(errno));
    // finishWriting() gives lowercase hex, so the offered hash is brought to the same form.
    offer.expectedSha256 =
        UnicodeCase::lowercased(Text::trimWhitespaceAndNewlines(offer.expectedSha256));
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<ActiveFileReceive>(
        new ActiveFileReceive(std::move(offer), std::move(path), fd));
}

ActiveFileReceive::ActiveFileReceive(Offer offer, std::filesystem::path tempPath, int fd)
    : offer_(std::move(offer)), tempPath_(std::move(tempPath)), fd_(fd) {}

ActiveFileReceive::~ActiveFileReceive() {
    cleanup();
}

Files::Result<void> ActiveFileReceive::append(ByteView data) {
    const std::uint8_t* next = data.data();
    std::size_t left = data.size();
    // write() may take only part: if 4 of 10 bytes go out, the next round starts at the fifth with
    // 6 left.
    while (left > 0) {
        ssize_t written = ::write(fd_, next, left);
        if (written < 0 && errno == EINTR) continue;
        // write() gives 0 only at a limit of the file system or of the file's size.
        if (written <= 0)
            return std::unexpected(SystemErrorTexts::forWriteErrno(written < 0 ? errno : ENOSPC));
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    // Reached only when the whole chunk is written; after an error the file may hold bytes that
    // are neither hashed nor counted.
    hasher_.update(data);
    received_ += static_cast<std::int64_t>(data.size());
    return {};
}

std::string ActiveFileReceive::finishWriting() {
    close();
    auto digest = hasher_.finish();
    return Hex::encode(digest);
}

Files::Result<void> ActiveFileReceive::moveTo(const std::filesystem::path& target) {
    close();
    auto moved = FileMove::move(tempPath_, target);
    // A failed move keeps ownership, so the destructor still deletes the temporary file.
    if (moved) ownsFile_ = false;
    return moved;
}

void ActiveFileReceive::cleanup() {
    close();
    if (!ownsFile_) return;
    ::unlink(tempPath_.c_str());
    ownsFile_ = false;
}

void ActiveFileReceive::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace sonorvale
