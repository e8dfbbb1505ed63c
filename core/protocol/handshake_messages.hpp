#pragma once
// The JSON records of the session handshake: the teacher's challenge, the student's hello,
// the teacher's welcome and the error a teacher sends instead of a welcome.
// Field names are the JSON keys; absent optional fields are not written, and null reads as
// absent. `fromJson` is strict about keys and types and describes what was wrong.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/support/json_fields.hpp"

namespace sonorvale {

struct ChallengeMessage {
    std::string Nonce;

    Json toJson() const;
    static std::expected<ChallengeMessage, std::string> fromJson(const Json& json);
    bool operator==(const ChallengeMessage&) const = default;
};

// `HelloMessage{machineName, auth}` is the short form: every optional field absent.
struct HelloMessage {
    std::string MachineName;
    std::string Auth;
    std::optional<std::int64_t> Version{};
    std::optional<std::string> Platform{};
    std::optional<std::string> AppVersion{};
    std::optional<std::vector<std::string>> MacAddresses{};
    std::optional<std::vector<std::string>> Capabilities{};
    std::optional<std::string> StudentNonce{};
    std::optional<std::string> StudentName{};
    std::optional<std::string> SeatNumber{};

    Json toJson() const;
    static std::expected<HelloMessage, std::string> fromJson(const Json& json);
    bool operator==(const HelloMessage&) const = default;
};

struct WelcomeMessage {
    std::string Nonce;
    std::string Auth;
    std::optional<std::int64_t> Version{};
    std::optional<std::string> TeacherKey{};
    std::optional<std::string> TeacherSignature{};

    Json toJson() const;
    static std::expected<WelcomeMessage, std::string> fromJson(const Json& json);
    bool operator==(const WelcomeMessage&) const = default;
};

struct ErrorMessage {
    std::string Message;

    Json toJson() const;
    static std::expected<ErrorMessage, std::string> fromJson(const Json& json);
    bool operator==(const ErrorMessage&) const = default;
};

}  // namespace sonorvale
