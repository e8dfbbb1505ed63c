/*
 * Keeps a short list of keys in a JSON file, ordered from oldest to newest. A change takes the
 * process-wide lock, reads and normalises the whole file, edits the list and writes it back, so
 * the file is the only state. Reading applies the same key, name and size rules as adding, which
 * means a file edited by hand is brought into shape on its next read. Position in the list
 * matters: the front is dropped first when there are too many entries.
 */
#include "core/config/trusted_teachers.hpp"

#include <algorithm>
#include <mutex>

#include "core/config/internet_date.hpp"
#include "core/protocol/teacher_key.hpp"
#include "core/support/base64.hpp"
#include "core/support/files.hpp"
#include "core/support/graphemes.hpp"
#include "core/support/json_fields.hpp"
#include "core/support/text.hpp"
#include "core/support/user_dirs.hpp"

namespace sonorvale::TrustedTeachers {

namespace {

using Entries = std::vector<TrustedTeacher>;

// Held around every read–change–write of the store so that two writers in this process do
// not overwrite each other's change. Taken by the public operations only, never nested.
std::mutex& storeMutex() {
    static std::mutex mutex;
    return mutex;
}

// Decoding and encoding again gives each key one spelling, so that entries can be compared as
// plain strings. Text that does not decode has no canonical form.
std::optional<std::string> canonicalKey(std::string_view key) {
    auto bytes = Base64::decode(key);
    if (!bytes) return std::nullopt;
    return Base64::encode(*bytes);
}

std::string withoutControlsOrFormats(std::string_view text) {
    // A limit of the text's byte length never cuts, so this only drops Cc and Cf scalars and
    // trims, which the name rule does next anyway.
    return Text::clean(text, text.size());
}

void eraseKey(Entries& entries, std::string_view key) {
    std::erase_if(entries, [&](const TrustedTeacher& entry) { return entry.Key == key; });
}

// Drops entries from the front, the oldest end: with 9 entries the range is the first one alone.
// The size check is needed because `end() - 8` would lie before the beginning of a shorter list.
void keepNewest(Entries& entries) {
    if (entries.size() > maxEntries) {
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(maxEntries));
    }
}

// One element of the file as written: an object with "Key", "Name" and "AddedAt", or a bare
// key string (the older form, without name and date).
struct StoredElement {
    std::string key;
    std::optional<std::string> name;
    std::optional<std::chrono::sys_seconds> addedAt;
};

// A missing member and one of the wrong type are treated alike, so callers need only one check.
std::optional<std::string> stringMember(const Json& object, const char* name) {
    auto member = object.find(name);
    if (member == object.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

// Only the key is required. A missing or unreadable name or date leaves that part absent and the
// entry is still used.
std::optional<StoredElement> readElement(const Json& element) {
    if (element.is_string()) return StoredElement{element.get<std::string>(), {}, {}};
    if (!element.is_object()) return std::nullopt;
    auto key = stringMember(element, "Key");
    if (!key) return std::nullopt;
    auto date = stringMember(element, "AddedAt");
    return StoredElement{std::move(*key), stringMember(element, "Name"),
                         date ? InternetDate::parse(*date) : std::nullopt};
}

Entries readEntries(const std::filesystem::path& path) {
    auto text = Files::readAll(path);
    return text ? parseEntries(*text) : Entries();
}

bool writeEntries(const Entries& entries, const std::filesystem::path& path) {
    Json array = Json::array();
    for (const auto& entry : entries) {
        Json object{{"Key", entry.Key}, {"Name", entry.Name}};
        // An entry without a date is written without the member, so it reads back as undated
        // rather than with an invented time.
        if (entry.AddedAt) object["AddedAt"] = InternetDate::format(*entry.AddedAt);
        array.push_back(std::move(object));
    }
    if (path.has_parent_path() && !Files::createDirectories(path.parent_path())) return false;
    auto text = array.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    return Files::writeAtomically(path, text).has_value();
}

// Cut to whole seconds because the stored form has no fractions; the value kept is then the value
// read back.
std::chrono::sys_seconds now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

}  // namespace

std::filesystem::path defaultPath() {
    return UserDirs::sonorvaleFolder() / "trusted-teachers.json";
}

std::vector<TrustedTeacher> parseEntries(std::string_view text) {
    auto array = JsonFields::parse(text);
    // Text that is not an array gives an empty list, whereas a bad element inside an array is
    // skipped and the rest are kept.
    if (!array || !array->is_array()) return {};
    Entries entries;
    for (const Json& element : *array) {
        auto stored = readElement(element);
        if (!stored) continue;
        auto canonical = canonicalKey(stored->key);
        if (!canonical) continue;
        // A later duplicate replaces an earlier one and takes the later position.
        eraseKey(entries, *canonical);
        auto cleaned = cleanName(stored->name, defaultName(*canonical));
        entries.push_back({*canonical, std::move(cleaned), stored->addedAt});
        // Trimming inside the loop keeps the list at 9 entries or fewer, however long the file is.
        keepNewest(entries);
    }
    return entries;
}

std::vector<TrustedTeacher> loadEntries(const std::filesystem::path& path) {
    // The mutex is not recursive, so `load` and `name`, which come through here, must not hold it,
    // and the operations that do hold it call `readEntries` instead.
    std::lock_guard lock(storeMutex());
    return readEntries(path);
}

std::vector<std::string> load(const std::filesystem::path& path) {
    std::vector<std::string> keys;
    for (auto& entry : loadEntries(path)) keys.push_back(std::move(entry.Key));
    return keys;
}

bool add(std::string_view key, std::optional<std::string_view> newName,
         const std::filesystem::path& path) {
    auto canonical = canonicalKey(key);
    if (!canonical) return false;
    std::lock_guard lock(storeMutex());
    auto entries = readEntries(path);
    auto known = std::ranges::find(entries, *canonical, &TrustedTeacher::Key);
    std::optional<TrustedTeacher> previous;
    // Copied before the erase below, which invalidates `known`.
    if (known != entries.end()) previous = *known;
    eraseKey(entries, *canonical);
    auto fallback = previous ? previous->Name : defaultName(*canonical);
    // An entry from the older form has no date to keep, so it gets the current time when it is
    // added again.
    auto addedAt = previous && previous->AddedAt ? previous->AddedAt : now();
    // Goes to the end even for a known key, which moves it furthest from being dropped. A ninth
    // key pushes out the first entry; adding one of 8 known keys again pushes out none.
    entries.push_back({*canonical, cleanName(newName, fallback), addedAt});
    keepNewest(entries);
    return writeEntries(entries, path);
}

bool rename(std::string_view key, std::string_view newName, const std::filesystem::path& path) {
    std::lock_guard lock(storeMutex());
    auto entries = readEntries(path);
    // The key is compared as given, without canonicalising, so callers should pass it as
    // `loadEntries` returned it. The entry keeps its position and date.
    auto entry = std::ranges::find(entries, key, &TrustedTeacher::Key);
    if (entry == entries.end()) return false;
    entry->Name = cleanName(newName, entry->Name);
    return writeEntries(entries, path);
}

bool remove(std::string_view key, const std::filesystem::path& path) {
    std::lock_guard lock(storeMutex());
    auto entries = readEntries(path);
    auto before = entries.size();
    eraseKey(entries, key);
    // An unchanged size means no entry matched, and the file is then not rewritten.
    if (entries.size() == before) return false;
    return writeEntries(entries, path);
}

std::optional<std::string> name(std::optional<std::string_view> key,
                                const std::filesystem::path& path) {
    if (!key) return std::nullopt;
    for (auto& entry : loadEntries(path)) {
        if (entry.Key == *key) return std::move(entry.Name);
    }
    return std::nullopt;
}

std::string defaultName(std::string_view key) {
    // With a 14-character code such as "1A2B-3C4D-5E6F" this comes to 18 characters, within
    // `maxNameLength`.
    return "教师机 " + pairingCode(key);
}

std::string pairingCode(std::string_view key) {
    return TeacherKey::pairingCode(key);
}

// An absent name is handled as a blank one. The cut counts graphemes, so a character built from
// several scalars is not split; `fallback` is returned as it stands, without cleaning.
std::string cleanName(std::optional<std::string_view> name, std::string_view fallback) {
    auto cleaned = Graphemes::prefix(
        Text::trimWhitespaceAndNewlines(withoutControlsOrFormats(name.value_or(""))),
        maxNameLength);
    return cleaned.empty() ? std::string(fallback) : cleaned;
}

}  // namespace sonorvale::TrustedTeachers
