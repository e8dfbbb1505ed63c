/*
 * Converts an update manifest to and from JSON and builds the two texts its signatures cover. One
 * table of keys and members drives both reading and writing, so the two directions cannot drift
 * apart. A second table fixes which optional texts the second signature covers and in what order.
 * Signer and verifier must build identical bytes, so changing that order, the separators or the
 * prefixes invalidates signatures already made.
 */
#include "core/update/update_manifest.hpp"

#include <array>

#include "core/support/json_record.hpp"

namespace sonorvale {

namespace {

// A manifest with several wrong fields is reported by the first of them in this order.
constexpr JsonRecord manifestFields{
    JsonKey{"LatestVersion", &UpdateManifest::LatestVersion},
    JsonKey{"PublishedAt", &UpdateManifest::PublishedAt},
    JsonKey{"WindowsUrl", &UpdateManifest::WindowsUrl},
    JsonKey{"MacUrl", &UpdateManifest::MacUrl},
    JsonKey{"Notes", &UpdateManifest::Notes},
    JsonKey{"Signature", &UpdateManifest::Signature},
    JsonKey{"BaseGeneration", &UpdateManifest::BaseGeneration},
    JsonKey{"WinStudentDeltaUrl", &UpdateManifest::WinStudentDeltaUrl},
    JsonKey{"WinStudentDeltaSha256", &UpdateManifest::WinStudentDeltaSha256},
    JsonKey{"WinTeacherDeltaUrl", &UpdateManifest::WinTeacherDeltaUrl},
    JsonKey{"WinTeacherDeltaSha256", &UpdateManifest::WinTeacherDeltaSha256},
    JsonKey{"MacStudentZipUrl", &UpdateManifest::MacStudentZipUrl},
    JsonKey{"MacStudentZipSha256", &UpdateManifest::MacStudentZipSha256},
    JsonKey{"MacTeacherZipUrl", &UpdateManifest::MacTeacherZipUrl},
    JsonKey{"MacTeacherZipSha256", &UpdateManifest::MacTeacherZipSha256},
    JsonKey{"WinStudentSetupUrl", &UpdateManifest::WinStudentSetupUrl},
    JsonKey{"WinStudentSetupSha256", &UpdateManifest::WinStudentSetupSha256},
    JsonKey{"WinTeacherSetupUrl", &UpdateManifest::WinTeacherSetupUrl},
    JsonKey{"WinTeacherSetupSha256", &UpdateManifest::WinTeacherSetupSha256},
    JsonKey{"SignatureV2", &UpdateManifest::SignatureV2},
    JsonKey{"WinStudentDeltaSize", &UpdateManifest::WinStudentDeltaSize},
    JsonKey{"WinTeacherDeltaSize", &UpdateManifest::WinTeacherDeltaSize},
    JsonKey{"MacStudentZipSize", &UpdateManifest::MacStudentZipSize},
    JsonKey{"MacTeacherZipSize", &UpdateManifest::MacTeacherZipSize},
    JsonKey{"WinStudentSetupSize", &UpdateManifest::WinStudentSetupSize},
    JsonKey{"WinTeacherSetupSize", &UpdateManifest::WinTeacherSetupSize},
};

using OptionalText = std::optional<std::string> UpdateManifest::*;

// The order in which the second-generation signature covers the optional texts.
constexpr std::array<OptionalText, 13> signedV2Texts{
    &UpdateManifest::BaseGeneration,        &UpdateManifest::WinStudentDeltaUrl,
    &UpdateManifest::WinStudentDeltaSha256, &UpdateManifest::WinTeacherDeltaUrl,
    &UpdateManifest::WinTeacherDeltaSha256, &UpdateManifest::MacStudentZipUrl,
    &UpdateManifest::MacStudentZipSha256,   &UpdateManifest::MacTeacherZipUrl,
    &UpdateManifest::MacTeacherZipSha256,   &UpdateManifest::WinStudentSetupUrl,
    &UpdateManifest::WinStudentSetupSha256, &UpdateManifest::WinTeacherSetupUrl,
    &UpdateManifest::WinTeacherSetupSha256,
};

}  // namespace

// The error text names the cause, but `UpdateChecker::verifyAndCompare` replaces it with one
// general message.
JsonFields::Field<UpdateManifest> UpdateManifest::fromJson(const Json& object) {
    if (!object.is_object()) return std::unexpected(std::string("更新清单不是 JSON 对象。"));
    return manifestFields.read(object);
}

// Uses the same table as `fromJson`, so a field missing there would be neither read nor written.
Json UpdateManifest::toJson() const {
    return manifestFields.write(*this);
}

// Takes the fields exactly as they stand, without trimming; even an added space in the notes
// changes the signed text.
std::string UpdateManifest::signedPayload() const {
    return "release|" + LatestVersion + "|" + PublishedAt + "|" + WindowsUrl + "|" + MacUrl + "|" +
           Notes;
}

// The different prefix keeps this text distinct from the first payload.
std::string UpdateManifest::signedPayloadV2() const {
    std::string text = "release2|" + LatestVersion + "|" + PublishedAt;
    // An absent text adds an empty part but keeps its separator, so later parts hold their places.
    // With none of the 13 set, date "D" and notes "N" are joined by 14 bars. Absent and empty
    // texts therefore sign alike.
    for (auto member : signedV2Texts) text += "|" + (this->*member).value_or("");
    return text + "|" + Notes;
}

}  // namespace sonorvale
