/*
 * Checks the two texts that a manifest's signatures cover and the strict decoding of its JSON. The
 * signed texts join fields with "|" in a fixed order, so any change in order, prefix or trimming
 * would invalidate signatures that already exist. Decoding is tested with small JSON objects that
 * differ in one point each.
 */
#include "core/update/update_manifest.hpp"

#include <gtest/gtest.h>

namespace sonorvale {
namespace {

UpdateManifest requiredOnly() {
    UpdateManifest manifest;
    manifest.LatestVersion = "2.9.0";
    manifest.PublishedAt = "2025-03-01";
    manifest.WindowsUrl = "https://w.example/";
    manifest.MacUrl = "https://m.example/";
    // The outer spaces and the "|" inside show that notes enter the signed text without trimming
    // or escaping; they stand last in both texts.
    manifest.Notes = " 修复 | 改进 ";
    manifest.Signature = "c2ln";
    return manifest;
}

TEST(UpdateManifest, SignedTextsInsertFieldsVerbatim) {
    auto manifest = requiredOnly();
    EXPECT_EQ(manifest.signedPayload(),
              "release|2.9.0|2025-03-01|https://w.example/|https://m.example/| 修复 | 改进 ");
    // Unset fields still keep their place: 13 empty ones between date and notes give 14 bars in a
    // row. The two page links of the first text are not part of this one.
    EXPECT_EQ(manifest.signedPayloadV2(), "release2|2.9.0|2025-03-01|||||||||||||| 修复 | 改进 ");

    manifest.BaseGeneration = "g";
    manifest.WinStudentDeltaUrl = "wsd";
    manifest.WinStudentDeltaSha256 = "wsd#";
    manifest.WinTeacherDeltaUrl = "wtd";
    manifest.WinTeacherDeltaSha256 = "wtd#";
    manifest.MacStudentZipUrl = "msz";
    manifest.MacStudentZipSha256 = "msz#";
    manifest.MacTeacherZipUrl = "mtz";
    manifest.MacTeacherZipSha256 = "mtz#";
    manifest.WinStudentSetupUrl = "wss";
    manifest.WinStudentSetupSha256 = "wss#";
    manifest.WinTeacherSetupUrl = "wts";
    manifest.WinTeacherSetupSha256 = "wts#";
    // The size and the second signature are set too, yet must not show up in the signed text; the
    // round trip at the end shows that JSON does carry them.
    manifest.MacStudentZipSize = 5;
    manifest.SignatureV2 = "v2";
    EXPECT_EQ(manifest.signedPayloadV2(),
              "release2|2.9.0|2025-03-01|g|wsd|wsd#|wtd|wtd#|msz|msz#|mtz|mtz#|wss|wss#|wts|wts#| "
              "修复 | 改进 ");
    EXPECT_EQ(UpdateManifest::fromJson(manifest.toJson()).value(), manifest);
}

struct DecodeCase {
    const char* name;
    const char* json;
    bool valid;
};

class UpdateManifestDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(UpdateManifestDecode, RequiresExactTypes) {
    auto decoded = UpdateManifest::fromJson(Json::parse(GetParam().json));
    EXPECT_EQ(decoded.has_value(), GetParam().valid);
}

// A macro rather than a constant, because adjacent string literals are joined at compile time.
// Notes is left out so that each row can add, drop or misspell it.
#define REQUIRED \
    R"("LatestVersion": "2.9", "PublishedAt": "", "WindowsUrl": "", "MacUrl": "", "Signature": "")"

// Null is refused for a required member but counts as absent for an optional one. Keys are
// case-sensitive, so "notes" leaves Notes missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateManifestDecode,
    ::testing::Values(
        DecodeCase{"RequiredOnly", "{" REQUIRED R"(, "Notes": ""})", true},
        DecodeCase{"NotesMissing", "{" REQUIRED "}", false},
        DecodeCase{"NotesNull", "{" REQUIRED R"(, "Notes": null})", false},
        DecodeCase{"SizeAsText", "{" REQUIRED R"(, "Notes": "", "MacStudentZipSize": "5"})", false},
        DecodeCase{"SizeNotWhole", "{" REQUIRED R"(, "Notes": "", "MacStudentZipSize": 5.5})",
                   false},
        DecodeCase{"OptionalTextAsNumber", "{" REQUIRED R"(, "Notes": "", "SignatureV2": 1})",
                   false},
        DecodeCase{"OptionalNullIsAbsent", "{" REQUIRED R"(, "Notes": "", "SignatureV2": null})",
                   true},
        DecodeCase{"ExtraMemberIgnored", "{" REQUIRED R"(, "Notes": "", "Channel": [1]})", true},
        DecodeCase{"KeysAreExact", "{" REQUIRED R"(, "notes": ""})", false},
        DecodeCase{"NotAnObject", "[]", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale
