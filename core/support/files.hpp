#pragma once
// File operations with system error texts: whole-file reads, directories with parents, and
// the atomic replace every stored file goes through (a reader sees the old or the new file).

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

Result<void> createDirectories(const std::filesystem::path& directory);

// Writes `contents` to "<target>.tmp" (replacing an earlier one), flushes it to disk and
// renames it over `target` in one step. `permissions` (e.g. 0600) applies to the new file
// from its creation on. A failed write leaves the target as it was.
Result<void> writeAtomically(const std::filesystem::path& target, std::string_view contents,
                             std::optional<std::filesystem::perms> permissions = std::nullopt);

// The temporary sibling `writeAtomically` uses.
std::filesystem::path temporarySibling(const std::filesystem::path& target);

}  // namespace sonorvale::Files
