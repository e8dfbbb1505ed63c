/*
 * Checks the path from a downloaded manifest to an update decision: size, encoding and format,
 * then signatures, version and download link, then the comparison with the running version. Most
 * cases start from one valid newer release, which is changed either before signing, to test the
 * content rules, or after signing, to test the signatures. A key pair shared by the whole run
 * signs the manifests, and its public half is passed to the checker. Refusals are told apart by
 * their exact message, so changing a message means changing it here too.
 */
#include "core/update/update_checker.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>

#include "core/support/base64.hpp"
#include "core/update/classroom_release_key.hpp"
#include "tests/unit/update/test_release_key.hpp"

namespace sonorvale {
namespace {

using UpdateChecker::Version;

struct VersionCase {
    const char* name;
    const char* text;
    std::optional<Version> version;
};

class ParseVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ParseVersion, ReadsReleaseNumbers) {
    EXPECT_EQ(UpdateChecker::parseVersion(GetParam().text), GetParam().version);
}

// Surrounding white space, a leading v and a suffix after "-" are dropped, and empty pieces do not
// count, so "1..2" has two pieces and reads as 1.2.0. Two to four pieces are accepted. Major and
// minor must be numbers that fit, while an unreadable patch counts as 0 and a fourth piece is
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseVersion,
    ::testing::Values(VersionCase{"LeadingV", "v2.9", Version{2, 9, 0}},
                      VersionCase{"UpperV", "V2.9.1", Version{2, 9, 1}},
                      VersionCase{"PreReleaseSuffix", " 2.9.0-beta1\n", Version{2, 9, 0}},
                      VersionCase{"PatchNotANumber", "2.9.x", Version{2, 9, 0}},
                      VersionCase{"FourthPieceIgnored", "1.2.3.4", Version{1, 2, 3}},
                      VersionCase{"EmptyPiecesDropped", "1..2", Version{1, 2, 0}},
                      VersionCase{"PlusSign", "+1.+2", Version{1, 2, 0}},
                      VersionCase{"OnePiece", "3", std::nullopt},
                      VersionCase{"FivePieces", "1.2.3.4.5", std::nullopt},
                      VersionCase{"MinorNotANumber", "1.b", std::nullopt},
                      VersionCase{"Negative", "-1.2", std::nullopt},
                      VersionCase{"InnerSpace", "1. 2", std::nullopt},
                      VersionCase{"Overflow", "99999999999999999999.1", std::nullopt},
                      VersionCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateChecker, VersionsCompareAsNumbers) {
    // Compared as text, "2.8.10" would come before "2.8.6", because "1" sorts before "6".
    EXPECT_LT(*UpdateChecker::parseVersion("2.8.6"), *UpdateChecker::parseVersion("2.8.10"));
    EXPECT_LT(*UpdateChecker::parseVersion("2.9.9"), *UpdateChecker::parseVersion("2.10.0"));
    // The release cases run as version 2.8.6 by default, which this keeps above the lowest base
    // version for deltas.
    EXPECT_LT(UpdateChecker::minDeltaBaseVersion, *UpdateChecker::parseVersion("2.8.6"));
}

// One manifest per case: `prepare` changes it before signing, `tamper` changes the JSON
// text after signing.
struct VerifyCase {
    const char* name;
    // The defaults do nothing, so a row names only what it changes. Designated initializers must
    // follow the order of these members, which is why .currentVersion and .platform come last in
    // the rows.
    std::function<void(UpdateManifest&)> prepare = [](UpdateManifest&) {
    };
    std::function<void(Json&)> tamper = [](Json&) {
    };
    // Without a value the manifest must be accepted, and `check` then looks at the result; with
    // one, `check` is not run.
    std::optional<std::string> error = std::nullopt;
    std::function<void(const UpdateCheckResult&)> check = [](const UpdateCheckResult&) {
    };
    std::string currentVersion = "2.8.6";
    std::string platform = "macos";
};

// GoogleTest prints the parameter when a case fails; this gives the name instead of a dump of the
// object's bytes.
std::ostream& operator<<(std::ostream& out, const VerifyCase& c) {
    return out << c.name;
}

// Created on first use and kept for the whole run, because the key that signs a manifest must be
// the same one whose public half checks it.
const testing::TestReleaseKey& releaseKey() {
    static const testing::TestReleaseKey key;
    return key;
}

// Some fields carry spaces or line breaks on purpose, so that the tests can tell a trimmed result
// from the untouched manifest.
UpdateManifest newerRelease() {
    UpdateManifest manifest;
    manifest.LatestVersion = " 2.9.0 ";
    manifest.PublishedAt = " 2025-03-01 ";
    manifest.WindowsUrl = "https://downloads.example/win";
    manifest.MacUrl = " https://downloads.example/mac\n";
    manifest.Notes = "\n修复若干问题\n";
    manifest.BaseGeneration = "net8-ffmpeg-media-d3d11-v4";
    manifest.MacStudentZipUrl = "https://downloads.example/student.zip";
    manifest.MacStudentZipSha256 = std::string(64, 'a');
    manifest.MacStudentZipSize = 1234;
    return manifest;
}

// Works on its own copy, so the caller's manifest stays unsigned. Both signatures cover the fields
// as they are now; a field changed in the returned JSON no longer matches any signature that
// covers it.
Json signedJson(UpdateManifest manifest) {
    manifest.Signature = releaseKey().sign(manifest.signedPayload());
    manifest.SignatureV2 = releaseKey().sign(manifest.signedPayloadV2());
    return manifest.toJson();
}

class VerifyAndCompare : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyAndCompare, RefusesOrCompares) {
    const VerifyCase& c = GetParam();
    auto manifest = newerRelease();
    // The order matters: `prepare` runs before signing, so its changes are covered by valid
    // signatures, while `tamper` edits the finished JSON.
    c.prepare(manifest);
    auto json = signedJson(manifest);
    c.tamper(json);
    auto text = json.dump();
    auto result = UpdateChecker::verifyAndCompare(asBytes(text), releaseKey().publicKeyBase64(),
                                                  c.currentVersion, c.platform);
    if (c.error) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, *c.error);
        return;
    }
    ASSERT_TRUE(result) << result.error().message;
    // The result must hand back the received text byte for byte, not a new serialization of the
    // decoded manifest.
    EXPECT_EQ(result->rawManifestJson, text);
    EXPECT_EQ(result->currentVersion, c.currentVersion);
    c.check(*result);
}

// The tests compare the whole message, so each one shows which check refused the manifest and
// thereby also the order of the checks.
const std::string signatureError = "更新清单签名校验失败，已拒绝使用该清单。";
const std::string signatureV2Error = "更新清单 V2 增量签名校验失败，已拒绝使用该清单。";
const std::string versionError = "更新清单中的版本号无效。";
const std::string formatError = "更新清单格式无效。";
const std::string httpsError = "更新清单中的下载地址必须是 https 链接。";

// Used in `prepare`, so the odd version is properly signed and a refusal comes from the version
// rule, not from a signature.
void setVersion(UpdateManifest& manifest, const char* version) {
    manifest.LatestVersion = version;
}

// The flag is captured by value, since the returned function runs long after this call has ended.
std::function<void(const UpdateCheckResult&)> expectUpdate(bool hasUpdate) {
    return [hasUpdate](const UpdateCheckResult& r) {
        EXPECT_EQ(r.hasUpdate, hasUpdate);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyAndCompare,
    ::testing::Values(
        VerifyCase{.name = "NewerReleaseIsReportedTrimmed",
                   .check =
                       [](const UpdateCheckResult& r) {
                           EXPECT_TRUE(r.hasUpdate);
                           EXPECT_EQ(r.latestVersion, "2.9.0");
                           EXPECT_EQ(r.publishedAt, "2025-03-01");
                           EXPECT_EQ(r.downloadUrl, "https://downloads.example/mac");
                           EXPECT_EQ(r.notes, "修复若干问题");
                           // Only the result's own fields are trimmed. The manifest inside it
                           // keeps the raw text, because that is what the signatures cover.
                           EXPECT_EQ(r.manifest.MacUrl, " https://downloads.example/mac\n");
                           EXPECT_EQ(r.manifest.MacStudentZipSize, 1234);
                       }},
        VerifyCase{.name = "OtherPlatformsGetTheWindowsPage",
                   .check =
                       [](const UpdateCheckResult& r) {
                           // The platform is "windows" here, so the other link from the same
                           // manifest is reported.
                           EXPECT_EQ(r.downloadUrl, "https://downloads.example/win");
                       },
                   .platform = "windows"},
        VerifyCase{.name = "PlatformNameInAnyCase",
                   .check =
                       [](const UpdateCheckResult& r) {
                           EXPECT_EQ(r.downloadUrl, "https://downloads.example/mac");
                       },
                   .platform = "MacOS"},
        VerifyCase{.name = "SameVersionIsNoUpdate",
                   .prepare = [](UpdateManifest& m) { setVersion(m, "2.8.6"); },
                   .check = expectUpdate(false)},
        VerifyCase{.name = "PatchComparedAsNumber",
                   .prepare = [](UpdateManifest& m) { setVersion(m, "2.8.10"); },
                   .check = expectUpdate(true)},
        VerifyCase{.name = "MinorComparedAsNumber",
                   .prepare = [](UpdateManifest& m) { setVersion(m, "2.10.0"); },
                   .check = expectUpdate(true)},
        VerifyCase{.name = "OlderReleaseIsNoUpdate",
                   .prepare = [](UpdateManifest& m) { setVersion(m, "v2.8"); },
                   .check = expectUpdate(false)},
        VerifyCase{.name = "UnreadableRunningVersionCountsAsZero",
                   .prepare = [](UpdateManifest& m) { setVersion(m, "0.0.1"); },
                   .check = expectUpdate(true),
                   .currentVersion = "dev"},
        VerifyCase{.name = "OnePieceVersionRefused",
                   .prepare = [](UpdateManifest& m) { setVersion(m, "3"); },
                   .error = versionError},
        VerifyCase{.name = "FivePieceVersionRefused",
                   .prepare = [](UpdateManifest& m) { setVersion(m, "1.2.3.4.5"); },
                   .error = versionError},
        VerifyCase{.name = "NotesMissing",
                   .tamper = [](Json& j) { j.erase("Notes"); },
                   .error = formatError},
        VerifyCase{.name = "SizeGivenAsText",
                   .tamper = [](Json& j) { j["MacStudentZipSize"] = "1234"; },
                   .error = formatError},
        VerifyCase{.name = "ExtraMemberAccepted",
                   .tamper =
                       [](Json& j) {
                           // Unknown members are ignored on decoding and are not part of the
                           // signed texts, so both signatures still match.
                           j["Channel"] = 1;
                       }},
        VerifyCase{.name = "ChangedNotesBreakTheFirstSignature",
                   .tamper = [](Json& j) { j["Notes"] = "\n修复若干问题！\n"; },
                   .error = signatureError},
        VerifyCase{.name = "ChangedNotesBreakTheSecondSignature",
                   .tamper =
                       [](Json& j) {
                           // The first signature is renewed for the changed notes and the second
                           // is left as it was. The manifest therefore passes the first check and
                           // must fail at the second, which also covers the notes.
                           auto m = UpdateManifest::fromJson(j).value();
                           m.Notes += "!";
                           m.Signature = releaseKey().sign(m.signedPayload());
                           j = m.toJson();
                       },
                   .error = signatureV2Error},
        VerifyCase{.name = "SizesAreNotSigned",
                   .tamper =
                       [](Json& j) {
                           // The signed texts hold no sizes, so changing 1234 to 99 leaves both
                           // signatures valid.
                           j["MacStudentZipSize"] = 99;
                       }},
        VerifyCase{.name = "ChangedPackageDigestBreaksTheSecondSignature",
                   .tamper = [](Json& j) { j["MacStudentZipSha256"] = std::string(64, 'b'); },
                   .error = signatureV2Error},
        VerifyCase{.name = "EmptySecondSignatureIsNotChecked",
                   .tamper =
                       [](Json& j) {
                           // An empty second signature is treated like a missing one, and the
                           // first signature alone decides.
                           j["SignatureV2"] = "";
                       }},
        VerifyCase{.name = "AbsentSecondSignatureIsNotChecked",
                   .tamper =
                       [](Json& j) {
                           j.erase("SignatureV2");
                       }},
        VerifyCase{.name = "FailingSecondSignatureRefused",
                   .tamper = [](Json& j) { j["SignatureV2"] = j["Signature"]; },
                   .error = signatureV2Error},
        VerifyCase{.name = "DerSignatureRefused",
                   .tamper =
                       [](Json& j) {
                           // The key and the signed text are both right, so the only thing left to
                           // refuse is the DER form where 64 raw bytes are expected.
                           auto m = UpdateManifest::fromJson(j).value();
                           j["Signature"] = releaseKey().signDer(m.signedPayload());
                       },
                   .error = signatureError},
        VerifyCase{.name = "SignatureNotBase64",
                   .tamper = [](Json& j) { j["Signature"] = "not base64!"; },
                   .error = signatureError},
        VerifyCase{.name = "HttpDownloadPageRefused",
                   .prepare = [](UpdateManifest& m) { m.MacUrl = "http://downloads.example/mac"; },
                   .error = httpsError},
        VerifyCase{.name = "DownloadPageWithoutSchemeRefused",
                   .prepare = [](UpdateManifest& m) { m.MacUrl = "downloads.example/mac"; },
                   .error = httpsError},
        VerifyCase{
            .name = "UpperCaseSchemeAccepted",
            .prepare =
                [](UpdateManifest& m) {
                    // The scheme is compared without regard to case.
                    m.MacUrl = "HTTPS://downloads.example/";
                }},
        VerifyCase{.name = "EmptyDownloadPageAccepted",
                   .prepare = [](UpdateManifest& m) { m.MacUrl = " \n"; },
                   .check =
                       [](const UpdateCheckResult& r) {
                           // The link is trimmed before it is checked, so white space alone counts
                           // as empty, and an empty link is exempt from the https rule.
                           EXPECT_EQ(r.downloadUrl, "");
                       }},
        VerifyCase{
            .name = "OnlyThePlatformsPageIsChecked",
            .prepare =
                [](UpdateManifest& m) {
                    // The case runs as "macos", so only MacUrl has to be https and the ftp link in
                    // the other field does no harm.
                    m.WindowsUrl = "ftp://downloads.example/";
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// Keeps the running version and platform fixed, so the tests below vary only the text and the key.
Expected<UpdateCheckResult> verifyText(std::string_view text, std::string_view key) {
    return UpdateChecker::verifyAndCompare(asBytes(text), key, "2.8.6", "macos");
}

TEST(UpdateChecker, SizeLimitIsExactly64KiB) {
    auto text = signedJson(newerRelease()).dump();
    // The padding grows the text to exactly the limit. It lies outside the JSON object, so the
    // decoded fields and their signatures stay the same.
    text.resize(UpdateChecker::maxManifestBytes, ' ');  // trailing white space is still JSON
    EXPECT_TRUE(verifyText(text, releaseKey().publicKeyBase64()));
    // One byte over the limit is refused, although the content is still valid.
    text += ' ';
    EXPECT_EQ(verifyText(text, releaseKey().publicKeyBase64()).error().message,
              "更新清单体积超出限制。");
}

TEST(UpdateChecker, EncodingAndFormatAreCheckedBeforeSignatures) {
    auto key = releaseKey().publicKeyBase64();
    // The byte 0xFF cannot occur in UTF-8. None of the three texts here carries a signature, so
    // getting these messages shows that encoding and format are judged first.
    EXPECT_EQ(verifyText("{\"Notes\": \"\xff\"}", key).error().message, "更新清单编码无效。");
    EXPECT_EQ(verifyText("{", key).error().message, formatError);
    EXPECT_EQ(verifyText("[]", key).error().message, formatError);
}

TEST(UpdateChecker, ReleaseKeyMayCarrySpacesButNoLineBreak) {
    auto text = signedJson(newerRelease()).dump();
    auto key = releaseKey().publicKeyBase64();
    EXPECT_TRUE(verifyText(text, " \t" + key + " "));
    // The break falls after 64 characters, where PEM files wrap their lines, so a key pasted in
    // that form is refused. Spaces and tabs around the key, as above, are accepted.
    auto broken = key.substr(0, 64) + "\n" + key.substr(64);
    EXPECT_EQ(verifyText(text, broken).error().message, signatureError);
    // A new object holds a different key, so this key is well formed but does not match the
    // signatures.
    EXPECT_EQ(verifyText(text, testing::TestReleaseKey().publicKeyBase64()).error().message,
              signatureError);
}

TEST(UpdateChecker, BuiltInReleaseKeyIsAP256KeyThatVerifiesNothing) {
    auto der = Base64::decode(ClassroomReleaseKey::defaultPublicKey).value();
    const unsigned char* cursor = der.data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())), EVP_PKEY_free);
    ASSERT_TRUE(key);
    EXPECT_TRUE(EVP_PKEY_is_a(key.get(), "EC"));
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 256);
    // The public key structure of a P-256 key takes 91 bytes, which Base64 turns into 31 groups of
    // 4 characters, padding included: 124.
    EXPECT_EQ(ClassroomReleaseKey::defaultPublicKey.size(), 124u);
    auto text = signedJson(newerRelease()).dump();
    // The manifest is signed with the test key, so checking it against the built-in one must end
    // at the first signature.
    EXPECT_EQ(verifyText(text, ClassroomReleaseKey::defaultPublicKey).error().message,
              signatureError);
}

}  // namespace
}  // namespace sonorvale
