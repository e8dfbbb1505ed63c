#include "core/update/update_manifest.hpp"

#include <array>

namespace sonorvale {

namespace {

using Text = std::string UpdateManifest::*;
using OptionalText = std::optional<std::string> UpdateManifest::*;
using OptionalSize = std::optional<std::int64_t> UpdateManifest::*;

template <class Member>
struct Key {
    const char* name;
    Member member;
};

constexpr std::array<Key<Text>, 6> requiredTexts{{
    {"LatestVersion", &UpdateManifest::LatestVersion},
    {"PublishedAt", &UpdateManifest::PublishedAt},
    {"WindowsUrl", &UpdateManifest::WindowsUrl},
    {"MacUrl", &UpdateManifest::MacUrl},
    {"Notes", &UpdateManifest::Notes},
    {"Signature", &UpdateManifest::Signature},
}};

constexpr std::array<Key<OptionalText>, 14> optionalTexts{{
    {"BaseGeneration", &UpdateManifest::BaseGeneration},
    {"WinStudentDeltaUrl", &UpdateManifest::WinStudentDeltaUrl},
    {"WinStudentDeltaSha256", &UpdateManifest::WinStudentDeltaSha256},
    {"WinTeacherDeltaUrl", &UpdateManifest::WinTeacherDeltaUrl},
    {"WinTeacherDeltaSha256", &UpdateManifest::WinTeacherDeltaSha256},
    {"MacStudentZipUrl", &UpdateManifest::MacStudentZipUrl},
    {"MacStudentZipSha256", &UpdateManifest::MacStudentZipSha256},
    {"MacTeacherZipUrl", &UpdateManifest::MacTeacherZipUrl},
    {"MacTeacherZipSha256", &UpdateManifest::MacTeacherZipSha256},
    {"WinStudentSetupUrl", &UpdateManifest::WinStudentSetupUrl},
    {"WinStudentSetupSha256", &UpdateManifest::WinStudentSetupSha256},
    {"WinTeacherSetupUrl", &UpdateManifest::WinTeacherSetupUrl},
    {"WinTeacherSetupSha256", &UpdateManifest::WinTeacherSetupSha256},
    {"SignatureV2", &UpdateManifest::SignatureV2},
}};

constexpr std::array<Key<OptionalSize>, 6> optionalSizes{{
    {"WinStudentDeltaSize", &UpdateManifest::WinStudentDeltaSize},
    {"WinTeacherDeltaSize", &UpdateManifest::WinTeacherDeltaSize},
    {"MacStudentZipSize", &UpdateManifest::MacStudentZipSize},
    {"MacTeacherZipSize", &UpdateManifest::MacTeacherZipSize},
    {"WinStudentSetupSize", &UpdateManifest::WinStudentSetupSize},
    {"WinTeacherSetupSize", &UpdateManifest::WinTeacherSetupSize},
}};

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

JsonFields::Field<UpdateManifest> UpdateManifest::fromJson(const Json& object) {
    if (!object.is_object()) return std::unexpected(std::string("更新清单不是 JSON 对象。"));
    UpdateManifest manifest;
    for (const auto& key : requiredTexts) {
        auto value = JsonFields::requireString(object, key.name);
        if (!value) return std::unexpected(value.error());
        manifest.*key.member = std::move(*value);
    }
    for (const auto& key : optionalTexts) {
        auto value = JsonFields::optionalString(object, key.name);
        if (!value) return std::unexpected(value.error());
        manifest.*key.member = std::move(*value);
    }
    for (const auto& key : optionalSizes) {
        auto value = JsonFields::optionalInt64(object, key.name);
        if (!value) return std::unexpected(value.error());
        manifest.*key.member = *value;
    }
    return manifest;
}

Json UpdateManifest::toJson() const {
    Json object = Json::object();
    for (const auto& key : requiredTexts) object[key.name] = this->*key.member;
    for (const auto& key : optionalTexts)
        JsonFields::putOptional(object, key.name, this->*key.member);
    for (const auto& key : optionalSizes)
        JsonFields::putOptional(object, key.name, this->*key.member);
    return object;
}

std::string UpdateManifest::signedPayload() const {
    return "release|" + LatestVersion + "|" + PublishedAt + "|" + WindowsUrl + "|" + MacUrl + "|" +
           Notes;
}

std::string UpdateManifest::signedPayloadV2() const {
    std::string text = "release2|" + LatestVersion + "|" + PublishedAt;
    for (auto member : signedV2Texts) text += "|" + (this->*member).value_or("");
    return text + "|" + Notes;
}

}  // namespace sonorvale
