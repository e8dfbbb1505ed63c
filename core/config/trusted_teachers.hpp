#pragma once
// The per-user list of teachers this student paired with: at most 8 keys with a name and the
// date they were first added, in Sonorvale/trusted-teachers.json. Nothing is kept in memory;
// every call reads the file and every change rewrites it whole.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonorvale {

struct TrustedTeacher {
    std::string Key;   // canonical standard base64 of the teacher's public key
    std::string Name;  // 1 to 24 characters, no control characters
    std::optional<std::chrono::sys_seconds> AddedAt;  // absent for the older file form

    bool operator==(const TrustedTeacher&) const = default;
};

// Operations answer only whether the file was written. Read–change–write sequences of one
// process are serialised (a connection's queue may add while the main thread renames), so no
// change is lost between them.
namespace TrustedTeachers {

inline constexpr std::size_t maxEntries = 8;
inline constexpr std::size_t maxNameLength = 24;  // user-perceived characters

std::filesystem::path defaultPath();

// Oldest first; empty when the file is missing, unreadable or malformed.
std::vector<TrustedTeacher> loadEntries(const std::filesystem::path& path);
// The reading rules of `loadEntries` over the file's text.
std::vector<TrustedTeacher> parseEntries(std::string_view text);
// The keys of `loadEntries`, in the same order.
std::vector<std::string> load(const std::filesystem::path& path);

// Records `key` as the newest entry, keeping an existing entry's date and, when `name` is
// blank, its name. False for a key that is not base64 or when the write fails.
bool add(std::string_view key, std::optional<std::string_view> name,
         const std::filesystem::path& path);
// Renames the entry whose key equals `key` exactly; a blank name keeps the current one.
bool rename(std::string_view key, std::string_view newName, const std::filesystem::path& path);
// Deletes every entry whose key equals `key` exactly; false when there was none.
bool remove(std::string_view key, const std::filesystem::path& path);

std::optional<std::string> name(std::optional<std::string_view> key,
                                const std::filesystem::path& path);

// "教师机 " and the key's pairing code.
std::string defaultName(std::string_view key);
// The key's fingerprint in three groups of four characters, e.g. "1A2B-3C4D-5E6F".
std::string pairingCode(std::string_view key);
// Drops control and format characters, trims, keeps 24 characters; `fallback` when empty.
std::string cleanName(std::optional<std::string_view> name, std::string_view fallback);

}  // namespace TrustedTeachers
}  // namespace sonorvale
