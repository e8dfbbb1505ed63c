/*
 * Makes the process's temporary folder on demand and remembers it. Each call checks the remembered
 * folder afresh under the mutex, and when it no longer passes, makes a new one in the preferred
 * parent or else in the fallback.
 */
#include "core/support/private_temporary_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/support/system_error_texts.hpp"
#include "core/support/user_dirs.hpp"

namespace sonorvale::PrivateTemporaryFolder {

namespace {

constexpr std::size_t randomCharacters = 6;

std::mutex folderMutex;
std::filesystem::path folder;  // guarded by folderMutex

// A folder of this user's alone, never a link to one.
bool stillOurs(const std::filesystem::path& path, const std::filesystem::path& parent) {
    struct stat info {};
    // lstat describes a link itself and not its target, so a link put in the folder's place fails
    // S_ISDIR.
    return path.parent_path() == parent && ::lstat(path.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

Files::Result<std::filesystem::path> make(const std::filesystem::path& parent) {
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real name afterwards.
    std::string pattern = (parent / prefix).string() + std::string(randomCharacters, 'X');
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(pattern + "：" + SystemErrorTexts::forErrno(errno));
    }
    return std::filesystem::path(pattern);
}

}  // namespace

std::filesystem::path preferredParent() {
    return UserDirs::temporary();
}

std::filesystem::path fallbackParent() {
    return UserDirs::cache() / "Sonorvale";
}

Files::Result<std::filesystem::path> get() {
    std::lock_guard lock(folderMutex);
    const auto preferred = preferredParent();
    const auto fallback = fallbackParent();
    // Either parent will do, so a folder made in the fallback stays in use even if the preferred
    // parent would take one again.
    if (!folder.empty() && (stillOurs(folder, preferred) || stillOurs(folder, fallback))) {
        return folder;
    }
    auto made = make(preferred);
    if (!made) {
        if (auto created = Files::createDirectories(fallback); !created) {
            return std::unexpected(made.error());
        }
        auto second = make(fallback);
        // When both places fail, the error reported is the one from the preferred parent.
        if (!second) return std::unexpected(made.error());
        made = std::move(second);
    }
    folder = *made;
    return folder;
}

bool isFolderName(std::string_view name) {
    // Checks the length, 18 + 6 = 24 characters, and the prefix, not which six characters follow.
    return name.size() == prefix.size() + randomCharacters && name.starts_with(prefix);
}

}  // namespace sonorvale::PrivateTemporaryFolder
