#pragma once
// Verifies an update manifest against the release public key and compares its version with
// the running one. Both the update check and pushed update packages go through here.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/support/bytes.hpp"
#include "core/support/user_error.hpp"
#include "core/update/update_check_result.hpp"

namespace sonorvale::UpdateChecker {

struct Version {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    auto operator<=>(const Version&) const = default;
};

// The build generation delta packages apply to, and the oldest version they fit; only the
// Windows installations consult them.
inline constexpr std::string_view currentBaseGeneration = "net8-ffmpeg-media-d3d11-v4";
inline constexpr Version minDeltaBaseVersion{2, 8, 5};

// Manifests larger than this are refused before they are parsed.
inline constexpr std::size_t maxManifestBytes = 65536;

// "v2.9", "2.9.0-beta1" and "2.9.x" all read as 2.9.0; two to four dot-separated pieces, the
// first two numbers, a third that is not a number counts as 0, a fourth is ignored.
std::optional<Version> parseVersion(std::string_view text);

// Refuses with one of seven messages unless the manifest is a well-formed object whose
// signatures verify with `releasePublicKey` and whose download page for `platform` ("macos"
// or another) is empty or https. No side effects.
Expected<UpdateCheckResult> verifyAndCompare(ByteView manifestData,
                                             std::string_view releasePublicKey,
                                             std::string_view currentVersion,
                                             std::string_view platform);

}  // namespace sonorvale::UpdateChecker
