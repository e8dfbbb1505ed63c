#pragma once
// The JSON records of an established session: the teacher's presentation start, signed
// commands and the file offer inside them, pairing requests; the student's status reports
// and pairing proofs. Same rules as the handshake records: fields named as the JSON keys,
// absent optional fields not written, null read as absent, strict types.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/support/json_fields.hpp"

namespace sonorvale {

struct VideoStartInfo {
    std::string Codec;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::int64_t Fps = 0;
    std::optional<std::string> DisplayMode{};
    std::optional<std::string> SessionId{};

    // What a `start` packet with an empty payload stands for: "h264", 0 x 0, 30 fps.
    static VideoStartInfo forEmptyPayload();

    Json toJson() const;
    static std::expected<VideoStartInfo, std::string> fromJson(const Json& json);
    bool operator==(const VideoStartInfo&) const = default;
};

struct CommandMessage {
    std::int64_t Seq = 0;
    std::string Name;
    std::optional<std::string> Mode{};
    std::optional<std::string> Payload{};
    std::string Signature;

    Json toJson() const;
    static std::expected<CommandMessage, std::string> fromJson(const Json& json);
    bool operator==(const CommandMessage&) const = default;
};

// Travels as JSON text in the `Payload` of a "file_offer" command.
struct FileOfferMessage {
    std::string TransferId;
    std::string FileName;
    std::int64_t Size = 0;
    std::string Sha256;
    std::optional<std::string> ManifestJson{};

    Json toJson() const;
    static std::expected<FileOfferMessage, std::string> fromJson(const Json& json);
    bool operator==(const FileOfferMessage&) const = default;
};

struct StudentStatusMessage {
    std::optional<std::string> Mode{};
    bool Locked = false;
    double DecodedFps = 0;
    double DisplayedFps = 0;
    std::optional<std::string> Note{};
    std::optional<bool> TeacherVerified{};
    std::optional<bool> PublicKeysConfigured{};
    std::optional<bool> HandRaised{};
    std::optional<std::string> StudentName{};
    std::optional<std::string> SeatNumber{};
    std::optional<std::string> AppVersion{};

    Json toJson() const;
    static std::expected<StudentStatusMessage, std::string> fromJson(const Json& json);
    bool operator==(const StudentStatusMessage&) const = default;
};

struct PairRequestMessage {
    std::string PairId;
    std::string TeacherName;
    std::int64_t ExpiresInSeconds = 0;
    std::string Confirm;

    Json toJson() const;
    static std::expected<PairRequestMessage, std::string> fromJson(const Json& json);
    bool operator==(const PairRequestMessage&) const = default;
};

struct PairProofMessage {
    std::string PairId;
    std::string Proof;

    Json toJson() const;
    static std::expected<PairProofMessage, std::string> fromJson(const Json& json);
    bool operator==(const PairProofMessage&) const = default;
};

}  // namespace sonorvale
