#pragma once
// The signed description of one release: newest version, download pages, per-platform
// packages with their SHA-256 digests, release notes and two release-key signatures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/json_fields.hpp"

namespace sonorvale {

struct UpdateManifest {
    // Required; JSON keys are the field names.
    std::string LatestVersion;
    std::string PublishedAt;
    std::string WindowsUrl;
    std::string MacUrl;
    std::string Notes;
    std::string Signature;  // base64, over `signedPayload()`

    // Optional; absent and null alike.
    std::optional<std::string> BaseGeneration;
    std::optional<std::string> WinStudentDeltaUrl;
    std::optional<std::string> WinStudentDeltaSha256;
    std::optional<std::int64_t> WinStudentDeltaSize;
    std::optional<std::string> WinTeacherDeltaUrl;
    std::optional<std::string> WinTeacherDeltaSha256;
    std::optional<std::int64_t> WinTeacherDeltaSize;
    std::optional<std::string> MacStudentZipUrl;
    std::optional<std::string> MacStudentZipSha256;
    std::optional<std::int64_t> MacStudentZipSize;
    std::optional<std::string> MacTeacherZipUrl;
    std::optional<std::string> MacTeacherZipSha256;
    std::optional<std::int64_t> MacTeacherZipSize;
    std::optional<std::string> WinStudentSetupUrl;
    std::optional<std::string> WinStudentSetupSha256;
    std::optional<std::int64_t> WinStudentSetupSize;
    std::optional<std::string> WinTeacherSetupUrl;
    std::optional<std::string> WinTeacherSetupSha256;
    std::optional<std::int64_t> WinTeacherSetupSize;
    std::optional<std::string> SignatureV2;  // base64, over `signedPayloadV2()`

    bool operator==(const UpdateManifest&) const = default;

    // Strict: the six required texts, optional members of their exact JSON types; other
    // members are ignored. The error describes the first field that is wrong.
    static JsonFields::Field<UpdateManifest> fromJson(const Json& object);
    // Present optional fields only.
    Json toJson() const;

    // "release|{LatestVersion}|{PublishedAt}|{WindowsUrl}|{MacUrl}|{Notes}".
    std::string signedPayload() const;
    // "release2|" and the version, date, base generation, every package's location and
    // digest, and the notes; sizes, download pages and the first signature are not covered.
    std::string signedPayloadV2() const;
};

}  // namespace sonorvale
