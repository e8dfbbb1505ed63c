#include "student/platform/login_item.hpp"

#include <cerrno>
#include <cstring>

#include "core/support/files.hpp"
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
            quoted += "\\\\\\\\";
        } else if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
            quoted += c;
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path autostartFolder,
                                             std::filesystem::path executable)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable)) {}

std::filesystem::path XdgAutostartLoginItem::defaultFolder() {
    return UserDirs::applicationSupport() / "autostart";
}

std::filesystem::path XdgAutostartLoginItem::entryPath() const {
    return folder_ / "sonorvale-student.desktop";
}

std::string XdgAutostartLoginItem::entryText() const {
    // '%' is the field-code character of Exec lines and must be doubled.
    std::string exec;
    for (char c : quoteForExec(executable_.string())) {
        exec += c;
        if (c == '%') exec += '%';
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=澄岚课堂同屏学生端\n"
           "Comment=课堂同屏学生端（登录后自动启动）\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool XdgAutostartLoginItem::isEnabled() const {
    auto text = Files::readAll(entryPath());
    if (!text) return false;
    return text->find("Hidden=true") == std::string::npos &&
           text->find("X-GNOME-Autostart-enabled=false") == std::string::npos;
}

std::expected<void, std::string> XdgAutostartLoginItem::enable() {
    if (auto made = Files::createDirectories(folder_); !made) return made;
    return Files::writeAtomically(entryPath(), entryText());
}

std::expected<void, std::string> XdgAutostartLoginItem::disable() {
    std::error_code error;
    std::filesystem::remove(entryPath(), error);
    if (error) return std::unexpected("无法删除 " + entryPath().string() + "：" + error.message());
    return {};
}

}  // namespace sonorvale::student
