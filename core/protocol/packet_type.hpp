#pragma once
// The kinds of packet on the session stream. The enumerator's value is its one-byte wire
// form; bytes 0 and 14-255 name no packet type.

#include <cstdint>
#include <optional>

namespace sonorvale {

enum class PacketType : std::uint8_t {
    challenge = 1,
    hello = 2,
    welcome = 3,
    start = 4,
    frame = 5,
    stop = 6,
    ping = 7,
    error = 8,
    command = 9,
    studentStatus = 10,
    fileChunk = 11,
    pairRequest = 12,
    pairProof = 13,
};

// The packet type a wire byte stands for, or nullopt for a byte no type uses.
inline std::optional<PacketType> packetTypeFromWire(std::uint8_t byte) {
    if (byte < static_cast<std::uint8_t>(PacketType::challenge) ||
        byte > static_cast<std::uint8_t>(PacketType::pairProof)) {
        return std::nullopt;
    }
    return static_cast<PacketType>(byte);
}

}  // namespace sonorvale
