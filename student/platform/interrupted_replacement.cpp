#include "student/platform/interrupted_replacement.hpp"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

namespace sonorvale::student::InterruptedReplacement {

namespace {

// The script's pid from "<install>.new-<pid>" or "<install>.old-<pid>".
std::optional<pid_t> scriptOf(std::string_view name, std::string_view install) {
    if (!name.starts_with(install)) return std::nullopt;
    name.remove_prefix(install.size());
    if (!name.starts_with(".new-") && !name.starts_with(".old-")) return std::nullopt;
    name.remove_prefix(5);
    if (name.empty() || name.size() > 9 ||
        !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::stoi(std::string(name)));
}

// Whether the process still runs as a replacement script ("sonorvale-update" among its
// arguments); a pid taken over by another program, after a restart say, does not count.
// Where another user's process cannot be looked into, a living pid counts.
bool scriptRuns(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    if (!file) return true;
    const std::string arguments{std::istreambuf_iterator<char>(file), {}};
    return arguments.contains(std::string_view("\0sonorvale-update\0", 18));
}

}  // namespace

std::vector<std::string> clear(const std::filesystem::path& install) {
    std::vector<std::string> removed;
    const std::string installName = install.filename().string();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(install.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        auto script = scriptOf(name, installName);
        if (!script) continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid() || scriptRuns(*script)) {
            continue;
        }
        // remove_all takes links inside the folder away as links, never what they point to.
        std::error_code failed;
        std::filesystem::remove_all(entry.path(), failed);
        if (!failed) removed.push_back(name);
    }
    return removed;
}

}  // namespace sonorvale::student::InterruptedReplacement
