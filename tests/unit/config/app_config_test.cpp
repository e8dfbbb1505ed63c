/*
 * Checks how a configuration is found, validated, corrected and written back. The table of
 * LoadCase entries goes through one parameterised test: it writes a file, loads it through the
 * environment variable, then compares the result and the bytes left on disk. Two version members
 * decide whether a file counts as old; old files are upgraded and rewritten, while corrections to
 * a current file stay in memory. The later tests cover the choice between candidate paths, file
 * permissions, failed writes and the helpers on the configuration itself.
 */
#include "core/config/app_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>

#include "core/support/user_dirs.hpp"
#include "tests/support/test_environment.hpp"
#include "tests/support/text_pieces.hpp"

namespace sonorvale {
namespace {

using testing::repeated;

using testing::readFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// Members without braces, to be spliced into an object. With both versions at 2 a file counts as
// current, so a load has no reason to rewrite it.
constexpr const char* currentVersions = R"("SecurityPolicyVersion": 2, "FpsDefaultsVersion": 2)";

// Leaves out the comma when there are no members, since a leading comma would not be valid JSON.
std::string withCurrentVersions(const std::string& members) {
    return "{" + members + (members.empty() ? "" : ", ") + currentVersions + "}";
}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Keeps the nine permission bits and drops the file type, so the result compares directly with
    // values such as 0600.
    return info.st_mode & 0777;
}

// What a file written by `save` looks like: all 23 keys, sorted, indented by two spaces.
void expectWrittenRecord(const std::string& text) {
    auto object = Json::parse(text);
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object.size(), 23u);
    // Reading the record and writing it again must give the same object, so no key is lost or
    // corrected on the way.
    EXPECT_EQ(object, AppConfig::fromJson(object).toJson());
    EXPECT_EQ(text, object.dump(2) + "\n");  // nlohmann objects iterate in sorted key order
}

// One file and its expected outcome. With an error set, the load must fail with that exact
// message; otherwise check looks at the loaded values. When rewritten is false the file must keep
// its bytes, even if values were corrected in memory.
struct LoadCase {
    const char* name;
    std::string file;
    std::optional<std::string> error;
    bool rewritten = false;
    std::function<void(const AppConfig&)> check = [](const AppConfig&) {
    };
};

// GoogleTest prints the parameter through this operator, found because it shares the namespace of
// LoadCase; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const LoadCase& c) {
    return out << c.name;
}

class AppConfigLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(AppConfigLoad, ReadsValidatesAndRewritesAsNeeded) {
    const LoadCase& c = GetParam();
    TempDir dir;
    auto path = dir / "config.json";
    writeFile(path, c.file);
    // load() without arguments takes its path from this variable, so the test does not touch a
    // real configuration.
    ScopedEnv env("SONORVALE_CONFIG", path.string());

    auto loaded = AppConfig::load();

    if (c.error) {
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message, *c.error);
        // A rejected file stays as it was and is not replaced by defaults, so its owner can still
        // correct it.
        EXPECT_EQ(readFile(path), c.file);
        return;
    }
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->location, path);
    c.check(loaded->config);
    auto after = readFile(path);
    if (c.rewritten) {
        expectWrittenRecord(after);
        // What was written must load to the same values as those in memory, so the upgrade is
        // complete after one load.
        EXPECT_EQ(AppConfig::fromJsonText(after).value(), loaded->config);
    } else {
        EXPECT_EQ(after, c.file);
    }
}

// Applies to numbers out of range in TcpPort and DiscoveryPort, such as 0 and 70000. A port of the
// wrong type takes its default instead, and so does a bad PhoneCamPort.
const std::string portError = "端口号必须在 1 到 65535 之间。";
// Spaces and tabs at the end do not count: abcdefghijk followed by space, tab, space has 14
// characters but only 11 that count.
const std::string sharedKeyError = "SharedKey 至少需要 12 个字符。";
// Line breaks do count, so abcd followed by two of them reaches 6 and passes, while 12345 fails.
const std::string unlockError = "UnlockPassword 至少需要 6 个字符。";

// Lets a case name just the fields that differ and compare the whole configuration, so an
// unexpected change elsewhere is caught as well.
AppConfig defaultsWith(const std::function<void(AppConfig&)>& change) {
    AppConfig config;
    change(config);
    return config;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppConfigLoad,
    ::testing::Values(
        LoadCase{"LowerCaseKeyAloneIsReadAndTheFileUpgraded", R"({"teacherip": "192.168.1.20"})",
                 std::nullopt, true,
                 [](const AppConfig& c) {
                     // The key matches in spite of its case. The file has no version members, so
                     // it is also rewritten.
                     EXPECT_EQ(c, defaultsWith([](AppConfig& d) { d.TeacherIp = "192.168.1.20"; }));
                 }},
        LoadCase{"PortGivenAsTextTakesTheDefault",
                 withCurrentVersions(R"("TcpPort": "5000", "discoveryPORT": "47892")"),
                 std::nullopt, false,
                 [](const AppConfig& c) {
                     // The text 5000 is not converted to a number, so the default applies, while
                     // discoveryPORT is accepted under its odd spelling.
                     EXPECT_EQ(c.TcpPort, 47891);
                     EXPECT_EQ(c.DiscoveryPort, 47892);
                 }},
        LoadCase{"NullAndWrongTypesTakeDefaults",
                 withCurrentVersions(R"("TeacherIp": null, "AllowPairing": 1, "Fps": 12.5,
                                        "TeacherPublicKeys": "abc", "AllowedUrlDomains": [1])"),
                 std::nullopt, false,
                 [](const AppConfig& c) {
                     // A fraction for a whole number, 1 for a boolean and a list with a non-text
                     // element are all treated like a missing key, without an error.
                     EXPECT_EQ(c, AppConfig{});
                 }},
        LoadCase{"TcpPortZeroFails", withCurrentVersions(R"("TcpPort": 0)"), portError},
        LoadCase{"DiscoveryPortAboveRangeFails", withCurrentVersions(R"("DiscoveryPort": 70000)"),
                 portError},
        LoadCase{"ElevenCharacterSharedKeyWithSpacesFails",
                 withCurrentVersions(R"("SharedKey": "abcdefghijk \t ")"), sharedKeyError},
        LoadCase{"TwelveCharacterSharedKeyPassesUntrimmed",
                 withCurrentVersions(R"("SharedKey": "abcdefghijkl \t ")"), std::nullopt, false,
                 [](const AppConfig& c) {
                     // Trimming is for the length check only; the stored key keeps its trailing
                     // blanks.
                     EXPECT_EQ(c.SharedKey, "abcdefghijkl \t ");
                 }},
        LoadCase{"SharedKeyLengthCountsUserPerceivedCharacters",
                 withCurrentVersions(R"("SharedKey": ")" + repeated("钥", 12) + R"(",
                                        "UnlockPassword": ")" +
                                     repeated("e\u0301", 6) + "\""),
                 std::nullopt, false,
                 [](const AppConfig& c) {
                     // Twelve of these characters take 36 bytes in UTF-8, and six of e plus a
                     // combining accent are 12 code points but count as 6. Both just reach their
                     // minimum, while five combined ones, at 10 code points, are refused in a case
                     // below.
                     EXPECT_FALSE(c.usesDefaultSharedKey());
                 }},
        LoadCase{"LineBreaksAreNotTrimmedFromSecrets",
                 withCurrentVersions(R"("UnlockPassword": "abcd\n\n")"), std::nullopt},
        LoadCase{"FiveCharacterUnlockPasswordFails",
                 withCurrentVersions(R"("UnlockPassword": "12345")"), unlockError},
        LoadCase{"FiveCombinedCharactersAreTooShortAPassword",
                 withCurrentVersions(R"("UnlockPassword": ")" + repeated("e\u0301", 5) + "\""),
                 unlockError},
        LoadCase{"LegacyTeacherIsForcedOffForOldPolicyFiles", R"({"AllowLegacyTeacher": true})",
                 std::nullopt, true,
                 [](const AppConfig& c) {
                     // A file without a policy version counts as old, so the permission is
                     // withdrawn once and the version raised to 2; an administrator who sets it
                     // again afterwards keeps it.
                     EXPECT_FALSE(c.AllowLegacyTeacher);
                     EXPECT_EQ(c.SecurityPolicyVersion, 2);
                 }},
        LoadCase{"LegacyTeacherIsKeptUnderTheCurrentPolicy",
                 withCurrentVersions(R"("AllowLegacyTeacher": true)"), std::nullopt, false,
                 [](const AppConfig& c) {
                     EXPECT_TRUE(c.AllowLegacyTeacher);
                 }},
        LoadCase{"NewerPolicyVersionIsKept",
                 R"({"SecurityPolicyVersion": 3, "FpsDefaultsVersion": 5})", std::nullopt, false,
                 [](const AppConfig& c) {
                     // Higher versions are neither lowered nor a reason to rewrite the file.
                     EXPECT_EQ(c.SecurityPolicyVersion, 3);
                     EXPECT_EQ(c.FpsDefaultsVersion, 5);
                 }},
        LoadCase{"PolicyVersionAsTextIsOutdated",
                 R"({"SecurityPolicyVersion": "2", "FpsDefaultsVersion": 2,
                     "AllowLegacyTeacher": true})",
                 std::nullopt, true,
                 [](const AppConfig& c) {
                     // A version of the wrong type counts as old, which errs towards turning the
                     // permission off.
                     EXPECT_FALSE(c.AllowLegacyTeacher);
                 }},
        LoadCase{"OldDefaultFrameRateMovesTo60",
                 R"({"Fps": 30, "SecurityPolicyVersion": 2, "FpsDefaultsVersion": 1})",
                 std::nullopt, true,
                 [](const AppConfig& c) {
                     // Only the pair of rate 30 and an old defaults version is moved; under
                     // version 2 the same 30 is taken as a choice and kept.
                     EXPECT_EQ(c.Fps, 60);
                 }},
        LoadCase{"FrameRate30IsKeptUnderCurrentDefaults", withCurrentVersions(R"("Fps": 30)"),
                 std::nullopt, false,
                 [](const AppConfig& c) {
                     EXPECT_EQ(c.Fps, 30);
                 }},
        LoadCase{"OtherFrameRatesAreNotUpgraded", R"({"Fps": 25})", std::nullopt, true,
                 [](const AppConfig& c) {
                     // The rate stays, but the version still rises to 2, so this file is not
                     // upgraded again.
                     EXPECT_EQ(c.Fps, 25);
                     EXPECT_EQ(c.FpsDefaultsVersion, 2);
                 }},
        LoadCase{"OutOfRangeValuesAreClampedInMemoryOnly",
                 withCurrentVersions(R"("Fps": 120, "VideoBitrateMbps": 1, "MaxFrameWidth": 5000,
                                        "DisconnectUnlockSeconds": 2, "VideoEncoder": " \t ",
                                        "UpdateManifestUrl": "\t", "ReleasePublicKey": "  ",
                                        "AllowedUrlDomains": [])"),
                 std::nullopt, false,
                 [](const AppConfig& c) {
                     // The limits and fallbacks these values run into all coincide with the
                     // defaults, so changing a limit or a default alone can break this comparison.
                     EXPECT_EQ(c, AppConfig{});
                 }},
        LoadCase{"NonBlankTextsAreKeptUntrimmed", withCurrentVersions(R"("VideoEncoder": " x264 ",
                                        "UpdateManifestUrl": " https://a.example/v.json")"),
                 std::nullopt, false,
                 [](const AppConfig& c) {
                     EXPECT_EQ(c.VideoEncoder, " x264 ");
                     EXPECT_EQ(c.UpdateManifestUrl, " https://a.example/v.json");
                 }},
        LoadCase{"WindowModeInAnyCase", withCurrentVersions(R"("DisplayMode": "Window")"),
                 std::nullopt, false,
                 [](const AppConfig& c) {
                     // Matching ignores case and the value is stored in lower case.
                     EXPECT_EQ(c.DisplayMode, "window");
                 }},
        LoadCase{"OtherModesBecomeFullscreen", withCurrentVersions(R"("DisplayMode": "windowed")"),
                 std::nullopt, false,
                 [](const AppConfig& c) {
                     // The whole word has to match; beginning with window is not enough.
                     EXPECT_EQ(c.DisplayMode, "fullscreen");
                 }},
        LoadCase{"PhoneCameraPortMayNotReuseTheTcpPort",
                 withCurrentVersions(R"("TcpPort": 5000, "PhoneCamPort": 5000)"), std::nullopt,
                 false,
                 [](const AppConfig& c) {
                     // A clash with TcpPort moves the phone camera port back to its default
                     // instead of failing the load.
                     EXPECT_EQ(c.PhoneCamPort, 47893);
                 }},
        LoadCase{"PhoneCameraPortOutOfRange", withCurrentVersions(R"("PhoneCamPort": 65536)"),
                 std::nullopt, false,
                 [](const AppConfig& c) {
                     EXPECT_EQ(c.PhoneCamPort, 47893);
                 }},
        LoadCase{"NotJsonFails", "{\"TcpPort\": 1", "数据不是有效的 JSON。"},
        LoadCase{"JsonArrayFails", "[1, 2]", "数据不是 JSON 对象。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppConfig, MissingFileIsCreatedWithTheDefaults) {
    TempDir dir;
    // The nested folder does not exist yet, so the load has to create it as well.
    auto path = dir / "nested" / "config.json";
    ScopedEnv env("SONORVALE_CONFIG", path.string());

    auto loaded = AppConfig::load();

    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config, AppConfig{});
    EXPECT_EQ(loaded->location, path);
    auto text = readFile(path);
    expectWrittenRecord(text);
    EXPECT_NE(text.find("\n  \"AllowLegacyTeacher\": false,\n"), std::string::npos);
    // Without current versions in the new file, the next load would take it for an old one and
    // rewrite it.
    EXPECT_EQ(Json::parse(text)["SecurityPolicyVersion"], 2);
    EXPECT_EQ(Json::parse(text)["FpsDefaultsVersion"], 2);
    // The file holds the shared key and the unlock password.
    EXPECT_EQ(modeOf(path), 0600u);
    // The temporary sibling must not stay behind, as it would hold the same secrets.
    EXPECT_FALSE(std::filesystem::exists(dir / "nested" / "config.json.tmp"));
}

TEST(AppConfig, UnwritableLocationStillGivesTheDefaults) {
    TempDir dir;
    // A regular file in place of the folder blocks the write even for root, which missing
    // permissions would not.
    writeFile(dir / "blocked", "a file where a folder is needed");
    auto loaded = AppConfig::load({dir / "blocked" / "config.json"});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config, AppConfig{});
}

// A file that exists but is broken stops the search, so a damaged configuration is not silently
// replaced by another one.
TEST(AppConfig, InvalidFirstCandidateDoesNotFallThrough) {
    TempDir dir;
    writeFile(dir / "first.json", "not json");
    writeFile(dir / "second.json", withCurrentVersions(""));
    auto loaded = AppConfig::load({dir / "first.json", dir / "second.json"});
    EXPECT_FALSE(loaded);
    EXPECT_EQ(readFile(dir / "second.json"), withCurrentVersions(""));
}

TEST(AppConfig, MissingFirstCandidateIsSkipped) {
    TempDir dir;
    writeFile(dir / "second.json", withCurrentVersions(R"("TeacherIp": "10.0.0.9")"));
    auto loaded = AppConfig::load({dir / "first.json", dir / "second.json"});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config.TeacherIp, "10.0.0.9");
    EXPECT_EQ(loaded->location, dir / "second.json");
    // Skipping a missing candidate does not create it when a later one is found.
    EXPECT_FALSE(std::filesystem::exists(dir / "first.json"));
}

TEST(AppConfig, UpgradeRewriteKeepsTheFilePermissions) {
    TempDir dir;
    auto path = dir / "config.json";
    // An empty object has no versions, which forces the rewrite; mode 0640 differs from the 0600
    // of a new file, so the check shows that the mode was carried over.
    writeFile(path, "{}");
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(AppConfig::load({path}));
    EXPECT_EQ(Json::parse(readFile(path)).size(), 23u);
    EXPECT_EQ(modeOf(path), 0640u);
}

// The upgrade still applies in memory: 30 without a defaults version becomes 60, while the file
// keeps its old text and can be upgraded on a later load.
TEST(AppConfig, FailedUpgradeRewriteIsIgnored) {
    TempDir dir;
    auto path = dir / "config.json";
    writeFile(path, R"({"Fps": 30})");
    // A folder in the way of the temporary sibling makes the write fail.
    std::filesystem::create_directories(dir / "config.json.tmp" / "keep");
    auto loaded = AppConfig::load({path});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config.Fps, 60);
    EXPECT_EQ(readFile(path), R"({"Fps": 30})");
}

TEST(AppConfig, CandidatesFollowTheEnvironment) {
    TempDir dir;
    ScopedEnv home("XDG_CONFIG_HOME", dir.path().string());
    {
        // An empty value counts as not set, so the system-wide path comes first and the user's
        // folder second.
        ScopedEnv unset("SONORVALE_CONFIG", "");
        auto candidates = AppConfig::candidatePaths();
        // The test program does not run from a bundle.
        EXPECT_EQ(candidates,
                  (std::vector<std::filesystem::path>{"/etc/sonorvale/config.json",
                                                      dir / "Sonorvale" / "config.json"}));
    }
    {
        // A relative path is resolved against the current folder, and the override takes both
        // places in the list, so neither standard location is consulted.
        ScopedEnv relative("SONORVALE_CONFIG", "room/config.json");
        auto expected = std::filesystem::current_path() / "room" / "config.json";
        EXPECT_EQ(AppConfig::candidatePaths(),
                  (std::vector<std::filesystem::path>{expected, expected}));
    }
}

TEST(AppConfig, JsonRoundTripAndTextEntry) {
    AppConfig config;
    config.TeacherIp = "10.0.0.2";
    config.TeacherPublicKeys = {"a", "b"};
    config.AllowLegacyTeacher = true;
    config.Fps = 30;
    auto json = config.toJson();
    EXPECT_EQ(json.size(), 23u);
    EXPECT_EQ(AppConfig::fromJson(json), config);
    // Valid JSON that is not an object is refused just like broken JSON.
    EXPECT_FALSE(AppConfig::fromJsonText("[]"));
    EXPECT_FALSE(AppConfig::fromJsonText("{"));
}

TEST(AppConfig, DefaultSecretsAndAdministratorLock) {
    AppConfig config;
    EXPECT_TRUE(config.usesDefaultSharedKey());
    EXPECT_TRUE(config.usesDefaultUnlockPassword());
    EXPECT_FALSE(config.adminLockedKeys());
    // One added space is enough to stop being the default, so the comparison is exact and does not
    // trim.
    config.SharedKey = std::string(AppConfig::defaultSharedKey) + " ";
    config.UnlockPassword = "another-password";
    config.TeacherPublicKeys = {"key"};
    EXPECT_FALSE(config.usesDefaultSharedKey());
    EXPECT_FALSE(config.usesDefaultUnlockPassword());
    EXPECT_TRUE(config.adminLockedKeys());
    EXPECT_EQ(AppConfig{}.ReleasePublicKey.size(), 124u);
}

}  // namespace
}  // namespace sonorvale
