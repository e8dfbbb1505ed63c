/*
 * Collects received blocks in one buffer and cuts frames from it by moving a read offset forward;
 * the consumed bytes are removed later, when feed calls compact. A block may hold several frames
 * or part of one.
 */
#include "core/protocol/packet_reader.hpp"

#include <cstring>

namespace sonorvale {

void PacketReader::feed(ByteView bytes) {
    if (bytes.empty()) return;
    compact();
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void PacketReader::compact() {
    if (readOffset_ == 0) return;
    const std::size_t left = buffer_.size() - readOffset_;
    if (left == 0) {
        buffer_.clear();
        readOffset_ = 0;
    } else if (readOffset_ >= left) {
        // With 100 bytes buffered and 60 consumed, the last 40 move to the front; with 30
        // consumed, everything stays in place.
        std::memmove(buffer_.data(), buffer_.data() + readOffset_, left);
        buffer_.resize(left);
        readOffset_ = 0;
    }
}

std::expected<std::optional<Packet>, PacketError> PacketReader::next() {
    while (bufferedBytes() >= headerSize) {
        const std::uint8_t* header = buffer_.data() + readOffset_;
        const std::uint32_t length = (std::uint32_t{header[1]} << 24) |
                                     (std::uint32_t{header[2]} << 16) |
                                     (std::uint32_t{header[3]} << 8) | std::uint32_t{header[4]};
        // Testing the length before waiting for the payload means an oversized frame is refused
        // from its header instead of being buffered.
        if (static_cast<std::int64_t>(length) > maxPayload_) {
            return std::unexpected(PacketError::badLength(length));
        }
        const std::optional<PacketType> type = packetTypeFromWire(header[0]);
        if (!type && !skipUnknownTypes_) {
            return std::unexpected(PacketError::unknownType(header[0]));
        }
        const std::size_t frameSize = headerSize + length;
        // readOffset_ has not moved, so the next call parses this header again.
        if (bufferedBytes() < frameSize) break;

        const std::uint8_t* payload = header + headerSize;
        readOffset_ += frameSize;
        // A skipped frame is already consumed here, so the loop goes on to the next header.
        if (type) {
            return Packet{*type, Bytes(payload, payload + length)};
        }
    }
    return std::nullopt;
}

}  // namespace sonorvale
