#pragma once
// Transport-stream constants shared by the demultiplexer and the multiplexer, the MPEG-2 CRC
// that guards their tables, and the filler block a sender may put after a key frame.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/support/bytes.hpp"

namespace sonorvale::MPEGTS {

inline constexpr std::size_t packetSize = 188;
inline constexpr std::uint8_t syncByte = 0x47;
// PID on which the multiplexer sends its PMT.
inline constexpr std::uint16_t pmtPID = 0x1000;
// PID on which the multiplexer sends the H.264 stream.
inline constexpr std::uint16_t videoPID = 0x0100;

// The 256-entry table of CRC-32/MPEG-2, built on first use.
const std::array<std::uint32_t, 256>& crcTable();

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, MSB first, initial 0xFFFFFFFF, no final XOR).
std::uint32_t crc32(ByteView bytes);

// 192 filler packets (36,096 bytes) on `pid` that continue the continuity counter of the last
// packet of `pid` in `keyframe` (the transport bytes just written for a key frame). Empty when
// `keyframe` holds no whole packet or no packet of `pid`, rather than guessing a counter.
Bytes fillerAfter(ByteView keyframe, std::uint16_t pid);

}  // namespace sonorvale::MPEGTS
