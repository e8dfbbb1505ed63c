/*
 * Turns findings about a loaded room configuration into lines of text, and returns an empty list
 * when there is nothing to report. The shared key and the unlock password are judged separately,
 * so at most two lines come back. The password yields one finding at most, because the placeholder
 * test comes first and the plain-text test runs only when it fails.
 */
#include "core/config/config_warnings.hpp"

#include <sys/stat.h>

#include "core/config/unlock_password.hpp"

namespace sonorvale::ConfigWarnings {

namespace {

// The inner printf adds no newline, since one would change the digest; cut drops the file-name
// column that sha256sum prints.
constexpr std::string_view digestHowTo =
    "as \"sha256:\" and the password's digest, which prints: printf 'sha256:%s\\n' \"$(printf %s "
    "'the password' | sha256sum | cut -d' ' -f1)\"";

// Group or other users may read it: the students of the room, for a shared file.
bool othersCanRead(const std::filesystem::path& location) {
    struct stat info {};
    // Only the file's own mode counts: 0640 gives true, 0600 false. A failing stat gives false, so
    // nothing is reported.
    return ::stat(location.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace

std::vector<std::string> about(const AppConfig& config, const std::filesystem::path& location) {
    const std::string file = location.string();
    std::vector<std::string> lines;
    if (config.usesDefaultSharedKey()) {
        lines.push_back("SharedKey in " + file +
                        " is still the build's placeholder, which every copy of this program "
                        "knows: set the room's own shared key there (the same on the teacher and "
                        "every student machine)");
    }
    // The packaged placeholder is the default password's digest: it unlocks just the same.
    if (UnlockPassword::matches(AppConfig::defaultUnlockPassword, config.UnlockPassword)) {
        lines.push_back("UnlockPassword in " + file +
                        " is still the build's placeholder, which ends any lock: set the room's "
                        "own unlock password there, " +
                        std::string(digestHowTo));
    } else if (!UnlockPassword::isDigest(config.UnlockPassword) && othersCanRead(location)) {
        lines.push_back("UnlockPassword in " + file +
                        " is plain text in a file other users can read, so any of them can end a "
                        "lock: store it " +
                        std::string(digestHowTo));
    }
    return lines;
}

}  // namespace sonorvale::ConfigWarnings
