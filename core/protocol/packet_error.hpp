#pragma once
// Why the session stream could not be framed: a type byte no packet uses, or a payload
// length above the reader's limit. Either one ends the connection with `description()`.

#include <cstdint>
#include <string>
#include <variant>

namespace sonorvale {

struct PacketError {
    struct UnknownType {
        std::uint8_t byte;
        bool operator==(const UnknownType&) const = default;
    };
    struct BadLength {
        std::int64_t length;
        bool operator==(const BadLength&) const = default;
    };

    std::variant<UnknownType, BadLength> reason;

    static PacketError unknownType(std::uint8_t byte) { return {UnknownType{byte}}; }
    static PacketError badLength(std::int64_t length) { return {BadLength{length}}; }

    // The user-facing text, e.g. "数据包长度无效（70000）。".
    std::string description() const;

    bool operator==(const PacketError&) const = default;
};

}  // namespace sonorvale
