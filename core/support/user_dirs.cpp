/*
 * Works out the per-user folders afresh on each call, neither creating them nor checking that they
 * exist. They build on one another: home() underlies the config, cache and desktop defaults,
 * applicationSupport() also locates the file that names the desktop, and classroomFiles() sits
 * inside desktop().
 */
#include "core/support/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace sonorvale::UserDirs {

namespace {

// A variable set to nothing counts as unset, so callers only have to test for an empty path.
std::filesystem::path environmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
    return {};
}

// Reads XDG_DESKTOP_DIR="$HOME/..." from user-dirs.dirs, the file the desktop maintains.
std::filesystem::path desktopFromUserDirs() {
    std::ifstream file(applicationSupport() / "user-dirs.dirs");
    std::string line;
    const std::string prefix = "XDG_DESKTOP_DIR=";
    while (std::getline(file, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // Only a leading $HOME is expanded: with home /home/u, "$HOME/Desk" becomes /home/u/Desk.
        if (value.rfind("$HOME", 0) == 0) return home().string() + value.substr(5);
        // A relative or empty value is passed over and the search goes on; with no usable line,
        // desktop() takes its default.
        if (!value.empty() && value.front() == '/') return value;
    }
    return {};
}

}  // namespace

std::filesystem::path home() {
    auto fromEnvironment = environmentPath("HOME");
    if (!fromEnvironment.empty()) return fromEnvironment;
    // Without HOME the account database supplies the folder, so the later defaults still have an
    // absolute base.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::filesystem::path applicationSupport() {
    auto configured = environmentPath("XDG_CONFIG_HOME");
    // A relative value is ignored, since its meaning would change with the working directory.
    if (!configured.empty() && configured.is_absolute()) return configured;
    return home() / ".config";
}

std::filesystem::path cache() {
    auto configured = environmentPath("XDG_CACHE_HOME");
    if (!configured.empty() && configured.is_absolute()) return configured;
    return home() / ".cache";
}

std::filesystem::path sonorvaleFolder() {
    return applicationSupport() / "Sonorvale";
}

std::filesystem::path desktop() {
    auto fromUserDirs = desktopFromUserDirs();
    if (!fromUserDirs.empty()) return fromUserDirs;
    return home() / "Desktop";
}

std::filesystem::path classroomFiles() {
    return desktop() / "课堂资料";
}

std::filesystem::path temporary() {
    auto configured = environmentPath("TMPDIR");
    if (!configured.empty()) return configured;
    return "/tmp";
}

}  // namespace sonorvale::UserDirs
