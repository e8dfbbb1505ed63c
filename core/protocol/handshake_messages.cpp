/*
 * Converts the handshake records between structs and JSON. Packet::json reaches toJson and
 * Packet::decode reaches fromJson; both directions of a record go through the same table, which
 * pairs a wire key with a struct member.
 */
#include "core/protocol/handshake_messages.hpp"

#include "core/protocol/wire_record.hpp"

namespace sonorvale {

namespace {

constexpr JsonRecord challengeFields{
    JsonKey{"Nonce", &ChallengeMessage::Nonce},
};

// The member's type decides whether a key may be missing: MachineName and Auth are plain strings,
// the rest std::optional. A new member needs a row here too, or it stays off the wire while
// operator== still compares it.
constexpr JsonRecord helloFields{
    JsonKey{"MachineName", &HelloMessage::MachineName},
    JsonKey{"Auth", &HelloMessage::Auth},
    JsonKey{"Version", &HelloMessage::Version},
    JsonKey{"Platform", &HelloMessage::Platform},
    JsonKey{"AppVersion", &HelloMessage::AppVersion},
    JsonKey{"MacAddresses", &HelloMessage::MacAddresses},
    JsonKey{"Capabilities", &HelloMessage::Capabilities},
    JsonKey{"StudentNonce", &HelloMessage::StudentNonce},
    JsonKey{"StudentName", &HelloMessage::StudentName},
    JsonKey{"SeatNumber", &HelloMessage::SeatNumber},
};

// No row ties TeacherKey to TeacherSignature, so code that needs both must test for both after
// decoding.
constexpr JsonRecord welcomeFields{
    JsonKey{"Nonce", &WelcomeMessage::Nonce},
    JsonKey{"Auth", &WelcomeMessage::Auth},
    JsonKey{"Version", &WelcomeMessage::Version},
    JsonKey{"TeacherKey", &WelcomeMessage::TeacherKey},
    JsonKey{"TeacherSignature", &WelcomeMessage::TeacherSignature},
};

constexpr JsonRecord errorFields{
    JsonKey{"Message", &ErrorMessage::Message},
};

}  // namespace

Json ChallengeMessage::toJson() const {
    return challengeFields.write(*this);
}
std::expected<ChallengeMessage, std::string> ChallengeMessage::fromJson(const Json& json) {
    return readWireRecord(challengeFields, "ChallengeMessage", json);
}

Json HelloMessage::toJson() const {
    return helloFields.write(*this);
}
std::expected<HelloMessage, std::string> HelloMessage::fromJson(const Json& json) {
    return readWireRecord(helloFields, "HelloMessage", json);
}

Json WelcomeMessage::toJson() const {
    return welcomeFields.write(*this);
}
std::expected<WelcomeMessage, std::string> WelcomeMessage::fromJson(const Json& json) {
    return readWireRecord(welcomeFields, "WelcomeMessage", json);
}

Json ErrorMessage::toJson() const {
    return errorFields.write(*this);
}
// Message is not optional, so the "{}" that Packet::json sends for unwritable text comes back as a
// decoding error, not as an empty message.
std::expected<ErrorMessage, std::string> ErrorMessage::fromJson(const Json& json) {
    return readWireRecord(errorFields, "ErrorMessage", json);
}

}  // namespace sonorvale
