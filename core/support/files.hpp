#pragma once
// File operations with system error texts: whole-file reads, directories with parents, and
// the atomic replace every stored file goes through (a reader sees the old or the new file).
// What the program creates is its user's alone: folders 0700, files 0600, whatever the umask.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/bytes.hpp"

namespace sonorvale::Files {

template <class T>
using Result = std::expected<T, std::string>;  // the error is the system's description

Result<std::string> readAll(const std::filesystem::path& path);

// Creates the folder and its missing parents, each new one 0700; folders that exist keep
// their mode.
Result<void> createDirectories(const std::filesystem::path& directory);

// Writes `contents` to "<target>.tmp" (replacing an earlier one), flushes it to disk and
// renames it over `target` in one step. The new file has `permissions` when given, else 0600,
// or an existing target's mode where that is stricter (0400 stays 0400, 0644 becomes 0600);
// it has that mode from its creation on, whatever the umask. A failed write leaves the
// target as it was.
Result<void> writeAtomically(const std::filesystem::path& target, std::string_view contents,
                             std::optional<std::filesystem::perms> permissions = std::nullopt);

// The temporary sibling `writeAtomically` uses.
std::filesystem::path temporarySibling(const std::filesystem::path& target);

}  // namespace sonorvale::Files
