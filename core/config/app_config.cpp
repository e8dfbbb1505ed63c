/*
 * Turns the room's JSON settings into a checked record and keeps the file on disk current. Loading
 * walks the candidate locations, reads the first file present over a record full of defaults,
 * applies the version upgrades and validates the result before handing it out. A file with old
 * version numbers is then saved back; with no file at all, the defaults are saved. Read, parse and
 * validation errors stop the load, while a failed save is only logged. The rewrite check needs the
 * original text, because the record already carries the raised versions.
 */
#include "core/config/app_config.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "core/config/bundle_location.hpp"
#include "core/support/log.hpp"
#include "core/support/text.hpp"
#include "core/support/user_dirs.hpp"

namespace sonorvale {

namespace {

using JsonFields::findCaseInsensitive;

// The defaults here repeat the header's initialisers for Fps and PhoneCamPort, so change both
// places together.
constexpr std::int64_t defaultFps = 60;
constexpr std::int64_t legacyDefaultFps = 30;
constexpr std::int64_t defaultPhoneCamPort = 47893;

// `read` is handed a null pointer when the key is absent and must accept one. Without a value the
// field keeps its initialiser: silently for an absent key or an explicit null, otherwise with a
// warning that names the key but not the value, which may be a secret.
template <class T, class Read>
void readInto(T& field, const Json& object, std::string_view key, Read read) {
    const Json* found = findCaseInsensitive(object, key);
    if (auto value = read(found)) {
        field = std::move(*value);
    } else if (found && !found->is_null()) {
        Log::warning(Log::Area::config,
                     std::string(key) + " has a value of the wrong type; using its default");
    }
}

bool isPort(std::int64_t value) {
    return value >= 1 && value <= 65535;
}

bool inRange(std::int64_t value, std::int64_t low, std::int64_t high) {
    return value >= low && value <= high;
}

bool blank(std::string_view text) {
    return Text::trimSpacesAndTabs(text).empty();
}

// Counts characters as a reader sees them, not bytes, and ignores blanks at the ends: twelve
// Chinese characters meet a minimum of 12, padding does not help.
bool shorterThan(std::string_view secret, std::size_t minimum) {
    return Text::graphemeCount(Text::trimSpacesAndTabs(secret)) < minimum;
}

// A version key that is missing or not an integer counts as outdated, like one below 2.
bool outdated(const Json& object, std::string_view key, std::int64_t current) {
    const Json* value = findCaseInsensitive(object, key);
    auto version = value ? JsonFields::asInt64(*value) : std::nullopt;
    return !version || *version < current;
}

// Files written before the current security policy or frame-rate defaults are written back
// normalised, so that the room's file shows the values the program actually uses.
bool needsUpgradeRewrite(std::string_view text) {
    auto object = JsonFields::parseObject(text);
    if (!object) return false;
    // A saved record carries both versions at 2 or above, so after one successful rewrite the next
    // load finds nothing outdated.
    bool policyOutdated =
        outdated(*object, "SecurityPolicyVersion", AppConfig::currentSecurityPolicyVersion);
    return policyOutdated ||
           outdated(*object, "FpsDefaultsVersion", AppConfig::currentFpsDefaultsVersion);
}

std::filesystem::path environmentConfigPath() {
    const char* value = std::getenv("SONORVALE_CONFIG");
    // Unset and empty both give an empty path, which candidatePaths takes as no override.
    if (!value || !*value) return {};
    std::error_code error;
    auto absolute = std::filesystem::absolute(value, error);
    return error ? std::filesystem::path(value) : absolute;
}

// Keeps the permissions of a file being rewritten (an administrator's 0600 stays 0600); a new
// file holds the room's shared key and unlock password, so only its owner may read it.
std::filesystem::perms permissionsFor(const std::filesystem::path& path) {
    struct stat info {};
    // The mask drops the file-type bits of st_mode: 0100640 becomes 0640. If stat fails for
    // whatever reason, the file is treated as new.
    if (::stat(path.c_str(), &info) == 0) return std::filesystem::perms(info.st_mode & 07777);
    return std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
}

}  // namespace

std::vector<std::string> AppConfig::defaultAllowedUrlDomains() {
    return {"classroom.sonorvale.example"};
}

AppConfig AppConfig::fromJson(const Json& object) {
    using namespace JsonFields;
    AppConfig config;
    readInto(config.TcpPort, object, "TcpPort", lenientInt64);
    readInto(config.DiscoveryPort, object, "DiscoveryPort", lenientInt64);
    readInto(config.SharedKey, object, "SharedKey", lenientString);
    readInto(config.UnlockPassword, object, "UnlockPassword", lenientString);
    readInto(config.TeacherIp, object, "TeacherIp", lenientString);
    readInto(config.Fps, object, "Fps", lenientInt64);
    readInto(config.VideoBitrateMbps, object, "VideoBitrateMbps", lenientInt64);
    readInto(config.VideoEncoder, object, "VideoEncoder", lenientString);
    readInto(config.MaxFrameWidth, object, "MaxFrameWidth", lenientInt64);
    readInto(config.DisconnectUnlockSeconds, object, "DisconnectUnlockSeconds", lenientInt64);
    readInto(config.DisplayMode, object, "DisplayMode", lenientString);
    readInto(config.TeacherPublicKeys, object, "TeacherPublicKeys", lenientStringArray);
    readInto(config.AllowPowerCommands, object, "AllowPowerCommands", lenientBool);
    readInto(config.AllowedUrlDomains, object, "AllowedUrlDomains", lenientStringArray);
    readInto(config.UpdateManifestUrl, object, "UpdateManifestUrl", lenientString);
    readInto(config.ReleasePublicKey, object, "ReleasePublicKey", lenientString);
    readInto(config.AutoStart, object, "AutoStart", lenientBool);
    readInto(config.LockAutoStart, object, "LockAutoStart", lenientBool);
    readInto(config.PhoneCamPort, object, "PhoneCamPort", lenientInt64);
    readInto(config.AllowPairing, object, "AllowPairing", lenientBool);

    // Only a file written under the current security policy may keep legacy teachers on.
    auto policy = lenientInt64(findCaseInsensitive(object, "SecurityPolicyVersion"));
    // With an older or missing version, AllowLegacyTeacher stays false whatever the file says, and
    // the record keeps version 2. The upgrade rewrite stores that false, so an administrator who
    // wants it on must set it again afterwards. A higher version, such as 3, is kept.
    if (policy && *policy >= currentSecurityPolicyVersion) {
        config.SecurityPolicyVersion = *policy;
        readInto(config.AllowLegacyTeacher, object, "AllowLegacyTeacher", lenientBool);
    }

    // Before the frame-rate defaults changed, 30 was the default; such files move to 60.
    auto fpsDefaults = lenientInt64(findCaseInsensitive(object, "FpsDefaultsVersion")).value_or(0);
    config.FpsDefaultsVersion = std::max(fpsDefaults, currentFpsDefaultsVersion);
    // Version 0 also stands for a missing or unreadable key. A version 1 file with Fps 30 loads as
    // 60, one with 25 keeps 25; at version 2 a 30 counts as chosen and stays.
    if ((fpsDefaults == 0 || fpsDefaults == 1) && config.Fps == legacyDefaultFps) {
        config.Fps = defaultFps;
    }
    return config;
}

Expected<AppConfig> AppConfig::fromJsonText(std::string_view text) {
    auto object = JsonFields::parseObject(text);
    if (!object) return userError(object.error());
    return fromJson(*object);
}

Json AppConfig::toJson() const {
    return Json{
        {"TcpPort", TcpPort},
        {"DiscoveryPort", DiscoveryPort},
        {"SharedKey", SharedKey},
        {"UnlockPassword", UnlockPassword},
        {"TeacherIp", TeacherIp},
        {"Fps", Fps},
        {"VideoBitrateMbps", VideoBitrateMbps},
        {"VideoEncoder", VideoEncoder},
        {"MaxFrameWidth", MaxFrameWidth},
        {"DisconnectUnlockSeconds", DisconnectUnlockSeconds},
        {"DisplayMode", DisplayMode},
        {"TeacherPublicKeys", TeacherPublicKeys},
        {"AllowLegacyTeacher", AllowLegacyTeacher},
        {"AllowPowerCommands", AllowPowerCommands},
        {"AllowedUrlDomains", AllowedUrlDomains},
        {"UpdateManifestUrl", UpdateManifestUrl},
        {"ReleasePublicKey", ReleasePublicKey},
        {"AutoStart", AutoStart},
        {"LockAutoStart", LockAutoStart},
        {"PhoneCamPort", PhoneCamPort},
        {"AllowPairing", AllowPairing},
        {"SecurityPolicyVersion", SecurityPolicyVersion},
        {"FpsDefaultsVersion", FpsDefaultsVersion},
    };
}

Expected<void> AppConfig::validate() {
    // The checks that can fail come before the first assignment, so a refused record is left
    // unchanged.
    if (!isPort(TcpPort) || !isPort(DiscoveryPort)) {
        return userError("端口号必须在 1 到 65535 之间。");
    }
    if (shorterThan(SharedKey, 12)) return userError("SharedKey 至少需要 12 个字符。");
    if (shorterThan(UnlockPassword, 6)) return userError("UnlockPassword 至少需要 6 个字符。");
    // A number out of range returns to its default, not to the nearest bound: Fps 0 becomes 60,
    // not 1, and VideoBitrateMbps 40 becomes 8, not 32. The bounds themselves are accepted.
    if (!inRange(Fps, 1, 60)) Fps = defaultFps;
    DisplayMode = Text::asciiLowercased(DisplayMode) == "window" ? "window" : "fullscreen";
    if (!inRange(VideoBitrateMbps, 2, 32)) VideoBitrateMbps = 8;
    if (blank(VideoEncoder)) VideoEncoder = "auto";
    if (!inRange(MaxFrameWidth, 640, 3840)) MaxFrameWidth = 1920;
    if (!inRange(DisconnectUnlockSeconds, 3, 300)) DisconnectUnlockSeconds = 15;
    if (AllowedUrlDomains.empty()) AllowedUrlDomains = defaultAllowedUrlDomains();
    if (blank(UpdateManifestUrl)) UpdateManifestUrl = defaultUpdateManifestUrl;
    if (blank(ReleasePublicKey)) ReleasePublicKey = ClassroomReleaseKey::defaultPublicKey;
    // For example, with TcpPort at 47891, a PhoneCamPort of 47891 or 70000 becomes 47893.
    if (PhoneCamPort == DiscoveryPort || PhoneCamPort == TcpPort || !isPort(PhoneCamPort)) {
        PhoneCamPort = defaultPhoneCamPort;
    }
    return {};
}

std::vector<std::filesystem::path> AppConfig::candidatePaths() {
    if (auto fromEnvironment = environmentConfigPath(); !fromEnvironment.empty()) {
        // The same path is both the place to read and the place to write defaults, so with the
        // variable set load does not fall back to the other locations.
        return {fromEnvironment, fromEnvironment};
    }
    auto bundle = BundleLocation::currentBundle();
    // The file lies beside the bundle, not inside it: /opt/Room.app gives /opt/config.json.
    auto first = bundle ? bundle->parent_path() / "config.json"
                        : std::filesystem::path("/etc/sonorvale/config.json");
    return {first, UserDirs::sonorvaleFolder() / "config.json"};
}

Expected<LoadedConfig> AppConfig::load() {
    return load(candidatePaths());
}

Expected<LoadedConfig> AppConfig::load(const std::vector<std::filesystem::path>& candidates) {
    if (candidates.empty()) return userError("没有可用的配置文件位置。");
    for (const auto& candidate : candidates) {
        std::error_code error;
        // A location whose existence cannot be determined is skipped like an absent one. Once a
        // file is found, an error in it ends the load, so a broken first file is reported and not
        // hidden by a later candidate.
        if (!std::filesystem::exists(candidate, error)) continue;
        auto text = Files::readAll(candidate);
        if (!text) return userError(text.error());
        auto config = fromJsonText(*text);
        if (!config) return std::unexpected(config.error());
        if (auto valid = config->validate(); !valid) return std::unexpected(valid.error());
        Log::info(Log::Area::config, "configuration " + candidate.string());
        // A failed upgrade write is ignored: the record in memory is what counts.
        if (needsUpgradeRewrite(*text)) {
            // Has to run before the return below moves the record away. Validation is done by now,
            // so the file receives the repaired values too.
            auto saved = config->save(candidate);
            Log::info(Log::Area::config,
                      saved ? "rewrote " + candidate.string() + " with the current defaults"
                            : "could not rewrite " + candidate.string() +
                                  " with the current defaults: " + saved.error());
        }
        return LoadedConfig{std::move(*config), candidate};
    }
    AppConfig defaults;
    // If this write fails, the defaults still serve from memory, and the returned location may
    // name a file that does not exist.
    auto saved = defaults.save(candidates.back());
    Log::info(Log::Area::config,
              saved ? "no configuration found; wrote the defaults to " + candidates.back().string()
                    : "no configuration found; using the defaults (could not write " +
                          candidates.back().string() + ": " + saved.error() + ")");
    if (auto valid = defaults.validate(); !valid) return std::unexpected(valid.error());
    return LoadedConfig{std::move(defaults), candidates.back()};
}

Files::Result<void> AppConfig::save(const std::filesystem::path& path) const {
    if (path.has_parent_path()) {
        if (auto created = Files::createDirectories(path.parent_path()); !created) return created;
    }
    // Without the replace handler, dump would throw on a string with invalid UTF-8; bad bytes
    // become U+FFFD instead. Other non-ASCII text is written as it is, not escaped.
    auto text = toJson().dump(2, ' ', false, Json::error_handler_t::replace);
    return Files::writeAtomically(path, text + "\n", permissionsFor(path));
}

}  // namespace sonorvale
