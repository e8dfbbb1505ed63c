/*
 * Frames a payload for the stream and converts between JSON values and payload bytes.
 */
#include "core/protocol/packet.hpp"

namespace sonorvale {

Bytes Packet::encoded() const {
    // The cast keeps 32 bits; a larger payload would announce a wrong length and the reader would
    // lose the frame boundary.
    const auto length = static_cast<std::uint32_t>(payload.size());
    Bytes wire;
    wire.reserve(payload.size() + 5);
    wire.push_back(static_cast<std::uint8_t>(type));
    // High byte first: 70,000 bytes is written as 00 01 11 70.
    wire.push_back(static_cast<std::uint8_t>(length >> 24));
    wire.push_back(static_cast<std::uint8_t>(length >> 16));
    wire.push_back(static_cast<std::uint8_t>(length >> 8));
    wire.push_back(static_cast<std::uint8_t>(length));
    wire.insert(wire.end(), payload.begin(), payload.end());
    return wire;
}

Packet Packet::json(PacketType type, const Json& value) {
    std::string text;
    try {
        // dump throws on text that is not UTF-8.
        text = value.dump();
    } catch (const Json::exception&) {
        text = "{}";
    }
    return Packet{type, toBytes(text)};
}

std::expected<Json, std::string> Packet::jsonObject() const {
    return JsonFields::parseObject(asText(payload));
}

}  // namespace sonorvale
