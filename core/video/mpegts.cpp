/*
 * Computes a table-driven checksum and builds a run of transport packets that together carry one
 * filler NAL unit in a single PES. The checksum takes a whole byte per step from a table built
 * once and then shared. The block builder first scans the key frame for the counter to continue,
 * then stamps headers over a buffer already full of filler bytes.
 */
#include "core/video/mpegts.hpp"

#include <algorithm>
#include <optional>

namespace sonorvale::MPEGTS {
namespace {

constexpr std::uint32_t crcPolynomial = 0x04C11DB7;
// 192 × 184 payload bytes less 6 gives the length stored in `fillerHead`, so the two must change
// together.
constexpr std::size_t fillerPackets = 192;

// A PES header with stream_id 0xE0 and PES_packet_length 35,322 (the whole block less its
// first six bytes), no optional fields, then a start code and a filler-data NAL header.
constexpr std::array<std::uint8_t, 14> fillerHead{0x00, 0x00, 0x01, 0xE0, 0x89, 0xFA, 0x80,
                                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0C};

std::array<std::uint32_t, 256> buildCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        std::uint32_t entry = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            // Entry 1 shifts up to 0x80000000 in seven steps; the eighth drops that bit and leaves
            // 0x04C11DB7.
            entry = (entry & 0x80000000u) ? (entry << 1) ^ crcPolynomial : entry << 1;
        }
        table[i] = entry;
    }
    return table;
}

std::uint16_t packetPID(const std::uint8_t* packet) {
    return static_cast<std::uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
}

}  // namespace

const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = buildCrcTable();
    return table;
}

std::uint32_t crc32(ByteView bytes) {
    const auto& table = crcTable();
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : bytes) crc = (crc << 8) ^ table[(crc >> 24) ^ byte];
    return crc;
}

Bytes fillerAfter(ByteView keyframe, std::uint16_t pid) {
    std::optional<std::uint8_t> lastCounter;
    // Packets are taken to lie back to back from the first byte; a partial one at the end is
    // ignored.
    for (std::size_t at = 0; at + packetSize <= keyframe.size(); at += packetSize) {
        const std::uint8_t* packet = keyframe.data() + at;
        if (packetPID(packet) == pid) lastCounter = packet[3] & 0x0F;
    }
    if (!lastCounter) return {};

    Bytes block(fillerPackets * packetSize, 0xFF);
    for (std::size_t j = 0; j < fillerPackets; ++j) {
        std::uint8_t* packet = block.data() + j * packetSize;
        packet[0] = syncByte;
        packet[1] = static_cast<std::uint8_t>((j == 0 ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
        packet[2] = static_cast<std::uint8_t>(pid & 0xFF);
        // Payload only, with a counter that wraps at 16: after 15 comes 0. As 192 is a multiple of
        // 16, the last filler packet ends on `lastCounter` again.
        packet[3] = static_cast<std::uint8_t>(0x10 | ((*lastCounter + 1 + j) & 0x0F));
    }
    std::copy(fillerHead.begin(), fillerHead.end(), block.begin() + 4);
    block.back() = 0x80;  // the filler NAL unit's stop bit
    return block;
}

}  // namespace sonorvale::MPEGTS
