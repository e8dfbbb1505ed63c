#include "core/protocol/handshake_messages.hpp"

#include "core/protocol/record_reader.hpp"

namespace sonorvale {

using JsonFields::putOptional;

Json ChallengeMessage::toJson() const {
    return Json{{"Nonce", Nonce}};
}

std::expected<ChallengeMessage, std::string> ChallengeMessage::fromJson(const Json& json) {
    RecordReader read(json, "ChallengeMessage");
    return read.finish(ChallengeMessage{.Nonce = read.requireString("Nonce")});
}

Json HelloMessage::toJson() const {
    Json json{{"MachineName", MachineName}, {"Auth", Auth}};
    putOptional(json, "Version", Version);
    putOptional(json, "Platform", Platform);
    putOptional(json, "AppVersion", AppVersion);
    putOptional(json, "MacAddresses", MacAddresses);
    putOptional(json, "Capabilities", Capabilities);
    putOptional(json, "StudentNonce", StudentNonce);
    putOptional(json, "StudentName", StudentName);
    putOptional(json, "SeatNumber", SeatNumber);
    return json;
}

std::expected<HelloMessage, std::string> HelloMessage::fromJson(const Json& json) {
    RecordReader read(json, "HelloMessage");
    return read.finish(HelloMessage{
        .MachineName = read.requireString("MachineName"),
        .Auth = read.requireString("Auth"),
        .Version = read.optionalInt64("Version"),
        .Platform = read.optionalString("Platform"),
        .AppVersion = read.optionalString("AppVersion"),
        .MacAddresses = read.optionalStringArray("MacAddresses"),
        .Capabilities = read.optionalStringArray("Capabilities"),
        .StudentNonce = read.optionalString("StudentNonce"),
        .StudentName = read.optionalString("StudentName"),
        .SeatNumber = read.optionalString("SeatNumber"),
    });
}

Json WelcomeMessage::toJson() const {
    Json json{{"Nonce", Nonce}, {"Auth", Auth}};
    putOptional(json, "Version", Version);
    putOptional(json, "TeacherKey", TeacherKey);
    putOptional(json, "TeacherSignature", TeacherSignature);
    return json;
}

std::expected<WelcomeMessage, std::string> WelcomeMessage::fromJson(const Json& json) {
    RecordReader read(json, "WelcomeMessage");
    return read.finish(WelcomeMessage{
        .Nonce = read.requireString("Nonce"),
        .Auth = read.requireString("Auth"),
        .Version = read.optionalInt64("Version"),
        .TeacherKey = read.optionalString("TeacherKey"),
        .TeacherSignature = read.optionalString("TeacherSignature"),
    });
}

Json ErrorMessage::toJson() const {
    return Json{{"Message", Message}};
}

std::expected<ErrorMessage, std::string> ErrorMessage::fromJson(const Json& json) {
    RecordReader read(json, "ErrorMessage");
    return read.finish(ErrorMessage{.Message = read.requireString("Message")});
}

}  // namespace sonorvale
