/*
 * Converts the records exchanged during a session between structs and JSON. A sender's
 * Packet::json calls toJson, which writes the struct through its field table; a receiver's
 * Packet::decode parses the payload and calls fromJson, which reads through the same table. The
 * tables are constants, so the conversions share no changing state and need no order of calls.
 */
#include "core/protocol/session_messages.hpp"

#include "core/protocol/wire_record.hpp"

namespace sonorvale {

namespace {

// The strings are the wire keys and the pointers name the members, so a member can be renamed
// without changing the wire, while changing a string breaks peers that still use the old key.
constexpr JsonRecord startFields{
    JsonKey{"Codec", &VideoStartInfo::Codec},
    JsonKey{"Width", &VideoStartInfo::Width},
    JsonKey{"Height", &VideoStartInfo::Height},
    JsonKey{"Fps", &VideoStartInfo::Fps},
    JsonKey{"DisplayMode", &VideoStartInfo::DisplayMode},
    JsonKey{"SessionId", &VideoStartInfo::SessionId},
};

// The meaning of Mode depends on Name: for "file_offer" it is one of the FileTransferModes.
// Signature is carried as plain data; decoding does not check it.
constexpr JsonRecord commandFields{
    JsonKey{"Seq", &CommandMessage::Seq},
    JsonKey{"Name", &CommandMessage::Name},
    JsonKey{"Mode", &CommandMessage::Mode},
    JsonKey{"Payload", &CommandMessage::Payload},
    JsonKey{"Signature", &CommandMessage::Signature},
};

// FileChunkCodec::encode cuts an id to 32 bytes and this table has no such limit, so TransferId
// must fit 32 bytes of UTF-8 for an offer and its chunks to carry equal ids.
constexpr JsonRecord fileOfferFields{
    JsonKey{"TransferId", &FileOfferMessage::TransferId},
    JsonKey{"FileName", &FileOfferMessage::FileName},
    JsonKey{"Size", &FileOfferMessage::Size},
    JsonKey{"Sha256", &FileOfferMessage::Sha256},
    JsonKey{"ManifestJson", &FileOfferMessage::ManifestJson},
};

// StudentName, SeatNumber and AppVersion use the same keys as in HelloMessage; change a key in
// both tables together.
constexpr JsonRecord statusFields{
    JsonKey{"Mode", &StudentStatusMessage::Mode},
    JsonKey{"Locked", &StudentStatusMessage::Locked},
    JsonKey{"DecodedFps", &StudentStatusMessage::DecodedFps},
    JsonKey{"DisplayedFps", &StudentStatusMessage::DisplayedFps},
    JsonKey{"Note", &StudentStatusMessage::Note},
    JsonKey{"TeacherVerified", &StudentStatusMessage::TeacherVerified},
    JsonKey{"PublicKeysConfigured", &StudentStatusMessage::PublicKeysConfigured},
    JsonKey{"HandRaised", &StudentStatusMessage::HandRaised},
    JsonKey{"StudentName", &StudentStatusMessage::StudentName},
    JsonKey{"SeatNumber", &StudentStatusMessage::SeatNumber},
    JsonKey{"AppVersion", &StudentStatusMessage::AppVersion},
};

constexpr JsonRecord pairRequestFields{
    JsonKey{"PairId", &PairRequestMessage::PairId},
    JsonKey{"TeacherName", &PairRequestMessage::TeacherName},
    JsonKey{"ExpiresInSeconds", &PairRequestMessage::ExpiresInSeconds},
    JsonKey{"Confirm", &PairRequestMessage::Confirm},
};

constexpr JsonRecord pairProofFields{
    JsonKey{"PairId", &PairProofMessage::PairId},
    JsonKey{"Proof", &PairProofMessage::Proof},
};

}  // namespace

VideoStartInfo VideoStartInfo::forEmptyPayload() {
    // Designated initializers must follow the order of declaration, so reordering these members in
    // the struct stops this line compiling. DisplayMode and SessionId are not named and take their
    // defaults from the struct.
    return VideoStartInfo{.Codec = "h264", .Width = 0, .Height = 0, .Fps = 30};
}

Json VideoStartInfo::toJson() const {
    return startFields.write(*this);
}
std::expected<VideoStartInfo, std::string> VideoStartInfo::fromJson(const Json& json) {
    // The record name is passed as text, so renaming the type does not update it.
    return readWireRecord(startFields, "VideoStartInfo", json);
}

Json CommandMessage::toJson() const {
    return commandFields.write(*this);
}
std::expected<CommandMessage, std::string> CommandMessage::fromJson(const Json& json) {
    // Name is read as data and not compared with CommandNames here; an unknown command is a matter
    // for the code that acts on it.
    return readWireRecord(commandFields, "CommandMessage", json);
}

Json FileOfferMessage::toJson() const {
    return fileOfferFields.write(*this);
}
std::expected<FileOfferMessage, std::string> FileOfferMessage::fromJson(const Json& json) {
    return readWireRecord(fileOfferFields, "FileOfferMessage", json);
}

Json StudentStatusMessage::toJson() const {
    return statusFields.write(*this);
}
std::expected<StudentStatusMessage, std::string> StudentStatusMessage::fromJson(const Json& json) {
    return readWireRecord(statusFields, "StudentStatusMessage", json);
}

Json PairRequestMessage::toJson() const {
    return pairRequestFields.write(*this);
}
std::expected<PairRequestMessage, std::string> PairRequestMessage::fromJson(const Json& json) {
    return readWireRecord(pairRequestFields, "PairRequestMessage", json);
}

Json PairProofMessage::toJson() const {
    return pairProofFields.write(*this);
}
std::expected<PairProofMessage, std::string> PairProofMessage::fromJson(const Json& json) {
    return readWireRecord(pairProofFields, "PairProofMessage", json);
}

}  // namespace sonorvale
