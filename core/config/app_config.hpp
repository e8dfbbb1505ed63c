#pragma once
// The computer room's configuration: one JSON object in config.json, read leniently, checked
// and clamped by `validate`, kept by value for the life of the process.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/files.hpp"
#include "core/support/json_fields.hpp"
#include "core/support/user_error.hpp"
#include "core/update/classroom_release_key.hpp"

namespace sonorvale {

struct LoadedConfig;

struct AppConfig {
    // Placeholders of the build that every room is expected to replace.
    static constexpr std::string_view defaultSharedKey = "ResetNow-Sonorvale-2031";
    static constexpr std::string_view defaultUnlockPassword = "Lecture@908";
    static constexpr std::string_view defaultUpdateManifestUrl =
        "https://classroom.sonorvale.example/sonorvale/version.json";
    static std::vector<std::string> defaultAllowedUrlDomains();

    static constexpr std::int64_t currentSecurityPolicyVersion = 2;
    static constexpr std::int64_t currentFpsDefaultsVersion = 2;

    // Field names are the JSON keys.
    std::int64_t TcpPort = 47891;
    std::int64_t DiscoveryPort = 47892;
    std::string SharedKey{defaultSharedKey};
    std::string UnlockPassword{defaultUnlockPassword};
    std::string TeacherIp;
    std::int64_t Fps = 60;
    std::int64_t VideoBitrateMbps = 8;
    std::string VideoEncoder = "auto";
    std::int64_t MaxFrameWidth = 1920;
    std::int64_t DisconnectUnlockSeconds = 15;
    std::string DisplayMode = "fullscreen";
    std::vector<std::string> TeacherPublicKeys;
    bool AllowLegacyTeacher = false;
    bool AllowPowerCommands = true;
    std::vector<std::string> AllowedUrlDomains = defaultAllowedUrlDomains();
    std::string UpdateManifestUrl{defaultUpdateManifestUrl};
    std::string ReleasePublicKey{ClassroomReleaseKey::defaultPublicKey};
    bool AutoStart = true;
    bool LockAutoStart = false;
    std::int64_t PhoneCamPort = 47893;
    bool AllowPairing = true;
    std::int64_t SecurityPolicyVersion = currentSecurityPolicyVersion;
    std::int64_t FpsDefaultsVersion = currentFpsDefaultsVersion;

    bool operator==(const AppConfig&) const = default;

    // Lenient: key names in any letter case; a missing or mistyped value takes its default;
    // the security-policy and frame-rate upgrades are applied. Expects a JSON object.
    static AppConfig fromJson(const Json& object);
    // The same from text; fails when the text is not a JSON object.
    static Expected<AppConfig> fromJsonText(std::string_view text);
    // All 23 keys under their exact names.
    Json toJson() const;

    // Fails on bad ports or a too short shared key or unlock password; clamps the rest.
    Expected<void> validate();

    // The two locations to try, in order.
    static std::vector<std::filesystem::path> candidatePaths();
    // The validated record and the file it came from (or was created at).
    static Expected<LoadedConfig> load();
    // The same over given locations: the first existing one is read; when none exists the
    // defaults are written to the last one.
    static Expected<LoadedConfig> load(const std::vector<std::filesystem::path>& candidates);
    // Pretty-printed with sorted keys, through a temporary sibling renamed over the target.
    Files::Result<void> save(const std::filesystem::path& path) const;

    bool usesDefaultSharedKey() const { return SharedKey == defaultSharedKey; }
    bool usesDefaultUnlockPassword() const { return UnlockPassword == defaultUnlockPassword; }
    // The administrator fixed the trusted teacher keys; the student cannot change them.
    bool adminLockedKeys() const { return !TeacherPublicKeys.empty(); }
};

struct LoadedConfig {
    AppConfig config;
    std::filesystem::path location;
};

}  // namespace sonorvale
