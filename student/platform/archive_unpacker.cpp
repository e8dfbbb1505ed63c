#include "student/platform/archive_unpacker.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

namespace sonorvale::student::ArchiveUnpacker {

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

std::unexpected<Failure> refused(std::string detail) {
    return std::unexpected(Failure{Failure::Kind::refused, std::move(detail)});
}

std::string errorText(archive* handle, const char* otherwise) {
    const char* text = archive_error_string(handle);
    return text ? text : otherwise;
}

// A failed write: the system's reason when there is one (a full disk, a quota, a file-size
// limit), else libarchive's own refusal (writing through a link, say).
std::unexpected<Failure> writeFailure(archive* writer) {
    const int error = archive_errno(writer);
    if (error > 0) {
        return std::unexpected(
            Failure{Failure::Kind::writeFailed, errorText(writer, "write failed"), error});
    }
    return refused(errorText(writer, "cannot write an entry"));
}

std::unexpected<Failure> systemFailure(const std::filesystem::path& path, int error) {
    return std::unexpected(Failure{Failure::Kind::writeFailed, path.string(), error});
}

// A relative path of plain names: no "..", not absolute, not empty.
bool staysInside(const std::filesystem::path& name) {
    if (name.empty() || name.is_absolute() || name.has_root_name()) return false;
    for (const auto& part : name) {
        if (part == "..") return false;
    }
    return true;
}

// Where a symbolic link at `entry` pointing to `target` leads, relative to the folder, when
// it stays inside; resolved by names, as the link itself would be.
bool linkStaysInside(const std::filesystem::path& entry, const std::filesystem::path& target) {
    if (target.empty() || target.is_absolute()) return false;
    int depth = 0;
    for (const auto& part : entry.parent_path() / target) {
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (part != "." && !part.empty()) {
            ++depth;
        }
    }
    return true;
}

std::optional<std::string> checkEntry(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name || !staysInside(name)) return std::string("unsafe path ") + (name ? name : "");
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR:
            break;
        case AE_IFLNK: {
            const char* target = archive_entry_symlink_utf8(entry);
            if (!target || !linkStaysInside(name, target)) {
                return std::string("link leading out of the folder: ") + name;
            }
            break;
        }
        default:
            return std::string("special file ") + name;
    }
    if (const char* hardlink = archive_entry_hardlink_utf8(entry);
        hardlink && !staysInside(hardlink)) {
        return std::string("hard link leading out of the folder: ") + name;
    }
    return std::nullopt;
}

// Entry names are UTF-8; libarchive converts them through the thread's character set, so
// the unpacking runs in a UTF-8 locale whatever the process was started with.
class Utf8Locale {
  public:
    Utf8Locale() : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (locale_) previous_ = ::uselocale(locale_);
    }
    ~Utf8Locale() {
        if (!locale_) return;
        ::uselocale(previous_);
        ::freelocale(locale_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

  private:
    locale_t locale_;
    locale_t previous_ = nullptr;
};

std::expected<Reader, Failure> openArchive(const std::filesystem::path& archivePath) {
    Reader reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return std::unexpected(
            Failure{Failure::Kind::unreadable, errorText(reader.get(), "cannot open the archive")});
    }
    return reader;
}

// The next entry's header; nullptr at the end.
std::expected<archive_entry*, Failure> nextEntry(archive* reader) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader, &entry);
    if (read == ARCHIVE_EOF) return nullptr;
    if (read < ARCHIVE_WARN) return refused(errorText(reader, "damaged archive"));
    if (auto unsafe = checkEntry(entry)) return refused(*unsafe);
    return entry;
}

// libarchive closes the files it writes without looking at the result, and a full disk or
// quota may only show when the data reaches it: each file is flushed here, and its size
// compared with what was written.
std::expected<void, Failure> flushWritten(const std::filesystem::path& path, la_int64_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return systemFailure(path, errno);
    struct stat written {};
    int error = 0;
    if (::fsync(fd) != 0 || ::fstat(fd, &written) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return systemFailure(path, error);
    if (written.st_size != size) return systemFailure(path, EIO);
    return {};
}

std::expected<Contents, Failure> surveyEntries(const std::filesystem::path& archivePath) {
    auto reader = openArchive(archivePath);
    if (!reader) return std::unexpected(reader.error());
    Contents contents;
    for (;;) {
        auto entry = nextEntry(reader->get());
        if (!entry) return std::unexpected(entry.error());
        if (!*entry) return contents;
        if (++contents.entries > maxEntries) {
            return std::unexpected(Failure{Failure::Kind::tooLarge, "too many entries"});
        }
        if (archive_entry_filetype(*entry) != AE_IFREG) continue;
        if (!archive_entry_size_is_set(*entry) || archive_entry_size(*entry) < 0) {
            return refused(std::string("no size for ") + archive_entry_pathname_utf8(*entry));
        }
        contents.bytes += static_cast<std::uint64_t>(archive_entry_size(*entry));
        if (contents.bytes > maxUnpackedBytes) {
            return std::unexpected(Failure{Failure::Kind::tooLarge, "unpacks to too many bytes"});
        }
    }
}

std::expected<void, Failure> writeData(archive* reader, archive* writer, la_int64_t declared) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        if (status < ARCHIVE_WARN) return refused(errorText(reader, "damaged archive"));
        // A deflated file may hold far more than its header says; it is never written.
        if (offset < 0 ||
            static_cast<std::uint64_t>(offset) + size > static_cast<std::uint64_t>(declared)) {
            return refused("more data than the header says");
        }
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            return writeFailure(writer);
        }
    }
}

std::expected<void, Failure> unpackEntries(const std::filesystem::path& archivePath,
                                           const std::filesystem::path& folder,
                                           const Contents& contents) {
    auto reader = openArchive(archivePath);
    if (!reader) return std::unexpected(reader.error());
    Writer writer(archive_write_disk_new(), archive_write_free);
    // Besides the checks above, libarchive itself refuses ".." and writing through links.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    Contents unpacked;
    for (;;) {
        auto next = nextEntry(reader->get());
        if (!next) return std::unexpected(next.error());
        archive_entry* entry = *next;
        if (!entry) break;
        const bool regular =
            archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink_utf8(entry);
        const la_int64_t declared = regular ? archive_entry_size(entry) : 0;
        unpacked.bytes += static_cast<std::uint64_t>(declared);
        if (++unpacked.entries > contents.entries || unpacked.bytes > contents.bytes) {
            return refused("the archive changed after it was read");
        }
        // Names are UTF-8 in the archive and bytes on disk, whatever the locale.
        const std::filesystem::path path = folder / archive_entry_pathname_utf8(entry);
        archive_entry_copy_pathname(entry, path.c_str());
        if (const char* hardlink = archive_entry_hardlink_utf8(entry)) {
            archive_entry_copy_hardlink(entry, (folder / hardlink).c_str());
        }
        // A program that runs with its owner's rights is nothing an update brings.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return writeFailure(writer.get());
        }
        if (auto written = writeData(reader->get(), writer.get(), declared); !written) {
            return written;
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return writeFailure(writer.get());
        }
        if (regular) {
            if (auto flushed = flushWritten(path, declared); !flushed) return flushed;
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return writeFailure(writer.get());
    return {};
}

}  // namespace

std::expected<Contents, Failure> survey(const std::filesystem::path& archivePath) {
    Utf8Locale utf8;
    return surveyEntries(archivePath);
}

std::expected<void, Failure> unpack(const std::filesystem::path& archivePath,
                                    const std::filesystem::path& folder, const Contents& contents) {
    Utf8Locale utf8;
    return unpackEntries(archivePath, folder, contents);
}

}  // namespace sonorvale::student::ArchiveUnpacker
