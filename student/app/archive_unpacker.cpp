/*
 * Extracts a zip archive entry by entry with libarchive, from a reader to a disk writer, and stops
 * at the first entry that fails. Each entry's names are checked as they stand in the archive, then
 * prefixed with the target folder, and only then is the header written and the data copied block
 * by block. Failing to open the archive gives `unreadable`; every later failure gives `refused`,
 * and what was already written stays on disk.
 */
#include "student/app/archive_unpacker.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <memory>
#include <optional>

namespace sonorvale::student::ArchiveUnpacker {

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

std::unexpected<Failure> refused(std::string detail) {
    return std::unexpected(Failure{Failure::Kind::refused, std::move(detail)});
}

// A relative path of plain names: no "..", not absolute, not empty.
bool staysInside(const std::filesystem::path& name) {
    if (name.empty() || name.is_absolute() || name.has_root_name()) return false;
    // Compares whole components: "a..b" passes, while "a/../b" is refused although it would end
    // inside.
    for (const auto& part : name) {
        if (part == "..") return false;
    }
    return true;
}

// Where a symbolic link at `entry` pointing to `target` leads, relative to the folder, when
// it stays inside; resolved by names, as the link itself would be.
bool linkStaysInside(const std::filesystem::path& entry, const std::filesystem::path& target) {
    if (target.empty() || target.is_absolute()) return false;
    // Depth below the folder along the way. For a link at "a/b/link", the target "../../c" goes 1,
    // 2, 1, 0, 1 and passes; one more ".." reaches -1 and is refused at once, even if later names
    // would lead back in.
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
    // A hard link names its target from the archive's root, not from its own directory, so the
    // plain path check applies instead of the one for symbolic links.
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
    // newlocale returns null when it cannot provide the locale; the thread then keeps its own and
    // the destructor has nothing to undo.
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

std::expected<void, Failure> unpackEntries(const std::filesystem::path& archivePath,
                                           const std::filesystem::path& folder) {
    Reader reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return std::unexpected(
            Failure{Failure::Kind::unreadable, archive_error_string(reader.get())
                                                   ? archive_error_string(reader.get())
                                                   : "cannot open the archive"});
    }
    Writer writer(archive_write_disk_new(), archive_write_free);
    // Besides the checks above, libarchive itself refuses ".." and writing through links.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    const std::string error = "damaged archive";
    for (;;) {
        archive_entry* entry = nullptr;
        int read = archive_read_next_header(reader.get(), &entry);
        if (read == ARCHIVE_EOF) break;
        // libarchive's error codes fall with severity, so this lets warnings pass and stops at
        // failed and fatal results.
        if (read < ARCHIVE_WARN) {
            const char* text = archive_error_string(reader.get());
            return refused(text ? text : error);
        }
        // Must come before the names are rewritten: with `folder` in front, the checks would no
        // longer see the entry's own path.
        if (auto unsafe = checkEntry(entry)) return refused(*unsafe);
        // Names are UTF-8 in the archive and bytes on disk, whatever the locale.
        const std::filesystem::path name = archive_entry_pathname_utf8(entry);
        // `name` holds its own copy, as this call replaces the entry's string. Without the prefix
        // a relative name would land in the current directory. A hard link's target needs the same
        // prefix; a symbolic link's stays as it is, being relative to the link.
        archive_entry_copy_pathname(entry, (folder / name).c_str());
        if (const char* hardlink = archive_entry_hardlink_utf8(entry)) {
            archive_entry_copy_hardlink(entry, (folder / hardlink).c_str());
        }
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            const char* text = archive_error_string(writer.get());
            return refused(text ? text : error);
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            int status = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (status == ARCHIVE_EOF) break;
            // A block that could not be read is not written, as the first test ends the condition;
            // `status` then tells which of the two handles holds the error text.
            if (status < ARCHIVE_WARN ||
                archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
                const char* text =
                    archive_error_string(status < ARCHIVE_WARN ? reader.get() : writer.get());
                return refused(text ? text : error);
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            const char* text = archive_error_string(writer.get());
            return refused(text ? text : error);
        }
    }
    // Closing applies what libarchive put off, such as directory permissions and times, so it can
    // still fail. Here even a warning counts as a failure.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        const char* text = archive_error_string(writer.get());
        return refused(text ? text : error);
    }
    return {};
}

}  // namespace

std::expected<void, Failure> unpack(const std::filesystem::path& archivePath,
                                    const std::filesystem::path& folder) {
    // Outlives the reader and writer inside the call, and so covers every name conversion.
    Utf8Locale utf8;
    return unpackEntries(archivePath, folder);
}

}  // namespace sonorvale::student::ArchiveUnpacker
