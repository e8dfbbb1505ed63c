/*
 * Decides whether the program starts at login from desktop entry files, and changes that by
 * writing or deleting the user's file. The user's entry decides when it exists; otherwise the
 * first system entry found does. enable() and disable() look at the system entry first, because it
 * determines whether a missing user file means on or off. Nothing is cached: each question reads
 * the files again, so changes made by desktop settings are seen.
 */
#include "student/platform/login_item.hpp"

#include <cstdlib>

#include "core/support/files.hpp"
#include "core/support/system_error_texts.hpp"
#include "core/support/user_dirs.hpp"

namespace sonorvale::student {

namespace {

// Exec keys are split by the desktop on spaces; quoting with these escapes keeps a path with
// spaces, quotes or dollar signs one argument that is started literally.
std::string quoteForExec(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        // Values are unescaped once as strings, then once as quoted arguments.
        if (c == '\\') {
            // Four backslashes for one: the string pass halves them to two, the argument pass to
            // one.
            quoted += "\\\\\\\\";
        } else if (c == '"' || c == '`' || c == '$') {
            // Two backslashes go in front, so `$` is written as `\\$`, becomes `\$` after the
            // string pass and a literal `$` after the argument pass.
            quoted += "\\\\";
            quoted += c;
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

// The result is a view into `text` and lives no longer than it. Stripping '\r' lets files with
// CRLF line ends compare equal.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path autostartFolder,
                                             std::filesystem::path executable,
                                             std::vector<std::filesystem::path> systemFolders)
    : folder_(std::move(autostartFolder)),
      executable_(std::move(executable)),
      systemFolders_(std::move(systemFolders)) {}

std::filesystem::path XdgAutostartLoginItem::defaultFolder() {
    return UserDirs::applicationSupport() / "autostart";
}

std::vector<std::filesystem::path> XdgAutostartLoginItem::defaultSystemFolders() {
    const char* configured = std::getenv("XDG_CONFIG_DIRS");
    // Unset and empty both mean the default.
    std::string_view list = configured && *configured ? configured : "/etc/xdg";
    std::vector<std::filesystem::path> folders;
    // "/a::rel:/b" gives "/a/autostart" and "/b/autostart": the empty and the relative piece fail
    // the '/' test below. The order is kept, since systemEntryStarts() stops at the first entry it
    // finds.
    while (!list.empty()) {
        const auto colon = list.find(':');
        const auto folder = list.substr(0, colon);
        // Relative entries of XDG_CONFIG_DIRS are ignored, as desktops ignore them.
        if (folder.starts_with('/')) folders.push_back(std::filesystem::path(folder) / "autostart");
        // The last piece has no colon; npos + 1 would wrap to 0, remove nothing and repeat the
        // loop forever.
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return folders;
}

std::filesystem::path XdgAutostartLoginItem::entryPath() const {
    return folder_ / entryName;
}

std::string XdgAutostartLoginItem::entryText(bool hidden) const {
    // '%' is the field-code character of Exec lines and must be doubled.
    std::string exec;
    // Runs over the finished quoted text, so a path "/opt/50%/app" is written as "/opt/50%%/app"
    // inside its quotes.
    for (char c : quoteForExec(executable_.string())) {
        exec += c;
        if (c == '%') exec += '%';
    }
    // The hidden form sets both keys that entryStarts() checks; either one alone would make it
    // answer false.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=澄岚课堂同屏学生端\n"
           "Comment=课堂同屏学生端（登录后自动启动）\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n" +
           (hidden ? "Hidden=true\nX-GNOME-Autostart-enabled=false\n"
                   : "X-GNOME-Autostart-enabled=true\n");
}

// One disabling key is enough to end the scan with false. A text without such a key, even an empty
// one, counts as starting.
bool XdgAutostartLoginItem::entryStarts(std::string_view text) {
    bool inMainGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trimmed(text.substr(0, end));
        // A last line without a newline consumes the whole rest; end + 1 would wrap to 0 there and
        // the loop would not advance.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || line.starts_with('#') || equals == std::string_view::npos) continue;
        const auto key = trimmed(line.substr(0, equals));
        const auto value = trimmed(line.substr(equals + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

std::optional<bool> XdgAutostartLoginItem::entryAtStarts(const std::filesystem::path& path) {
    std::error_code error;
    // When the check itself fails, exists() gives false as well, so that case also reads as no
    // entry.
    if (!std::filesystem::exists(path, error)) return std::nullopt;
    auto text = Files::readAll(path);
    return text && entryStarts(*text);
}

std::optional<bool> XdgAutostartLoginItem::systemEntryStarts() const {
    for (const auto& folder : systemFolders_) {
        // Tests whether an entry was found, not what it says: an entry that does not start the
        // program still ends the search and hides those in later folders.
        if (auto starts = entryAtStarts(folder / entryName)) return starts;
    }
    return std::nullopt;
}

bool XdgAutostartLoginItem::isEnabled() const {
    // Here too, presence decides: a user entry that says off is returned as false without asking
    // the system folders.
    if (auto starts = entryAtStarts(entryPath())) return *starts;
    return systemEntryStarts().value_or(false);
}

std::expected<void, std::string> XdgAutostartLoginItem::removeUserEntry() const {
    std::error_code error;
    // Removing a file that is not there is no error, so switching off twice succeeds.
    std::filesystem::remove(entryPath(), error);
    if (error) {
        return std::unexpected("无法删除 " + entryPath().string() + "：" +
                               SystemErrorTexts::forErrorCode(error));
    }
    return {};
}

std::expected<void, std::string> XdgAutostartLoginItem::enable() {
    // A system entry that exists but is itself disabled counts as false here, so the user's own
    // entry is written to override it.
    if (systemEntryStarts().value_or(false)) return removeUserEntry();
    // The autostart folder may not exist yet, and the entry is written into it. A failure returns
    // its error text unchanged.
    if (auto made = Files::createDirectories(folder_); !made) return made;
    return Files::writeAtomically(entryPath(), entryText());
}

std::expected<void, std::string> XdgAutostartLoginItem::disable() {
    // With no system entry that starts the program, a missing user file already means off, which
    // is what isEnabled() then reports.
    if (!systemEntryStarts().value_or(false)) return removeUserEntry();
    if (auto made = Files::createDirectories(folder_); !made) return made;
    return Files::writeAtomically(entryPath(), entryText(true));
}

}  // namespace sonorvale::student
