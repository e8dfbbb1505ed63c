#include "core/protocol/session_messages.hpp"

#include "core/protocol/record_reader.hpp"

namespace sonorvale {

using JsonFields::putOptional;

VideoStartInfo VideoStartInfo::forEmptyPayload() {
    return VideoStartInfo{.Codec = "h264", .Width = 0, .Height = 0, .Fps = 30};
}

Json VideoStartInfo::toJson() const {
    Json json{{"Codec", Codec}, {"Width", Width}, {"Height", Height}, {"Fps", Fps}};
    putOptional(json, "DisplayMode", DisplayMode);
    putOptional(json, "SessionId", SessionId);
    return json;
}

std::expected<VideoStartInfo, std::string> VideoStartInfo::fromJson(const Json& json) {
    RecordReader read(json, "VideoStartInfo");
    return read.finish(VideoStartInfo{
        .Codec = read.requireString("Codec"),
        .Width = read.requireInt64("Width"),
        .Height = read.requireInt64("Height"),
        .Fps = read.requireInt64("Fps"),
        .DisplayMode = read.optionalString("DisplayMode"),
        .SessionId = read.optionalString("SessionId"),
    });
}

Json CommandMessage::toJson() const {
    Json json{{"Seq", Seq}, {"Name", Name}, {"Signature", Signature}};
    putOptional(json, "Mode", Mode);
    putOptional(json, "Payload", Payload);
    return json;
}

std::expected<CommandMessage, std::string> CommandMessage::fromJson(const Json& json) {
    RecordReader read(json, "CommandMessage");
    return read.finish(CommandMessage{
        .Seq = read.requireInt64("Seq"),
        .Name = read.requireString("Name"),
        .Mode = read.optionalString("Mode"),
        .Payload = read.optionalString("Payload"),
        .Signature = read.requireString("Signature"),
    });
}

Json FileOfferMessage::toJson() const {
    Json json{
        {"TransferId", TransferId}, {"FileName", FileName}, {"Size", Size}, {"Sha256", Sha256}};
    putOptional(json, "ManifestJson", ManifestJson);
    return json;
}

std::expected<FileOfferMessage, std::string> FileOfferMessage::fromJson(const Json& json) {
    RecordReader read(json, "FileOfferMessage");
    return read.finish(FileOfferMessage{
        .TransferId = read.requireString("TransferId"),
        .FileName = read.requireString("FileName"),
        .Size = read.requireInt64("Size"),
        .Sha256 = read.requireString("Sha256"),
        .ManifestJson = read.optionalString("ManifestJson"),
    });
}

Json StudentStatusMessage::toJson() const {
    Json json{{"Locked", Locked}, {"DecodedFps", DecodedFps}, {"DisplayedFps", DisplayedFps}};
    putOptional(json, "Mode", Mode);
    putOptional(json, "Note", Note);
    putOptional(json, "TeacherVerified", TeacherVerified);
    putOptional(json, "PublicKeysConfigured", PublicKeysConfigured);
    putOptional(json, "HandRaised", HandRaised);
    putOptional(json, "StudentName", StudentName);
    putOptional(json, "SeatNumber", SeatNumber);
    putOptional(json, "AppVersion", AppVersion);
    return json;
}

std::expected<StudentStatusMessage, std::string> StudentStatusMessage::fromJson(const Json& json) {
    RecordReader read(json, "StudentStatusMessage");
    return read.finish(StudentStatusMessage{
        .Mode = read.optionalString("Mode"),
        .Locked = read.requireBool("Locked"),
        .DecodedFps = read.requireDouble("DecodedFps"),
        .DisplayedFps = read.requireDouble("DisplayedFps"),
        .Note = read.optionalString("Note"),
        .TeacherVerified = read.optionalBool("TeacherVerified"),
        .PublicKeysConfigured = read.optionalBool("PublicKeysConfigured"),
        .HandRaised = read.optionalBool("HandRaised"),
        .StudentName = read.optionalString("StudentName"),
        .SeatNumber = read.optionalString("SeatNumber"),
        .AppVersion = read.optionalString("AppVersion"),
    });
}

Json PairRequestMessage::toJson() const {
    return Json{{"PairId", PairId},
                {"TeacherName", TeacherName},
                {"ExpiresInSeconds", ExpiresInSeconds},
                {"Confirm", Confirm}};
}

std::expected<PairRequestMessage, std::string> PairRequestMessage::fromJson(const Json& json) {
    RecordReader read(json, "PairRequestMessage");
    return read.finish(PairRequestMessage{
        .PairId = read.requireString("PairId"),
        .TeacherName = read.requireString("TeacherName"),
        .ExpiresInSeconds = read.requireInt64("ExpiresInSeconds"),
        .Confirm = read.requireString("Confirm"),
    });
}

Json PairProofMessage::toJson() const {
    return Json{{"PairId", PairId}, {"Proof", Proof}};
}

std::expected<PairProofMessage, std::string> PairProofMessage::fromJson(const Json& json) {
    RecordReader read(json, "PairProofMessage");
    return read.finish(PairProofMessage{
        .PairId = read.requireString("PairId"),
        .Proof = read.requireString("Proof"),
    });
}

}  // namespace sonorvale
