#pragma once
// The outcome of a verified update manifest: whether it is newer than the running program,
// the texts to show (trimmed), the decoded manifest and its exact text.

#include <string>

#include "core/update/update_manifest.hpp"

namespace sonorvale {

struct UpdateCheckResult {
    bool hasUpdate = false;
    std::string currentVersion;  // as passed in
    std::string latestVersion;
    std::string publishedAt;
    std::string downloadUrl;  // the platform's download page, may be empty
    std::string notes;
    UpdateManifest manifest;  // untrimmed
    std::string rawManifestJson;

    bool operator==(const UpdateCheckResult&) const = default;
};

}  // namespace sonorvale
