#pragma once
// Hand-built transport packets, PES packets and tables for demultiplexer and multiplexer tests,
// so that each case shows the exact bytes it is about.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "core/support/bytes.hpp"

namespace sonorvale::testing {

Bytes concat(std::initializer_list<ByteView> parts);

// One 188-byte packet with payload only; a payload shorter than 184 bytes is preceded by an
// adaptation field of stuffing so that it ends the packet.
Bytes tsPacket(std::uint16_t pid, bool unitStart, ByteView payload, std::uint8_t counter = 0);

// A packet from its three header bytes after the sync byte and what follows them, padded
// with 0xFF to 188 bytes.
Bytes rawPacket(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, ByteView rest);

// A PES packet: header with the time stamps asked for, then `payload`; an unbounded one has
// PES_packet_length 0.
Bytes pesPacket(ByteView payload, std::optional<std::uint64_t> pts = std::nullopt,
                std::optional<std::uint64_t> dts = std::nullopt, bool bounded = true,
                std::uint8_t streamId = 0xE0);

// Cuts a PES into packets of `pid`, the first with payload_unit_start.
Bytes packetize(std::uint16_t pid, ByteView pes);

// A PAT naming one program on `pmtPID` (after a network-PID entry when asked).
Bytes patPacket(std::uint16_t pmtPID, bool withNetworkEntry = false);
// A PMT on `pmtPID` listing the given (stream_type, PID) entries in order.
Bytes pmtPacket(std::uint16_t pmtPID,
                const std::vector<std::pair<std::uint8_t, std::uint16_t>>& streams);

// Five PES time-stamp bytes with the given 4-bit prefix and marker bits set.
Bytes timestampBytes(std::uint8_t prefix, std::uint64_t value);

// `count` bytes counting up from `seed` in a cycle of 100: with the default seed they hold no
// 0x00, 0x01 or 0x47, so they form no start code and no sync byte.
Bytes pattern(std::size_t count, std::uint8_t seed = 0x50);

}  // namespace sonorvale::testing
