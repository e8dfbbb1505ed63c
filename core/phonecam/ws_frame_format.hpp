#pragma once
// The byte layout shared by the frames the endpoint writes and the client frames it reads:
// the length field in its three sizes and the XOR mask of client payloads.

#include <array>
#include <cstdint>
#include <span>

#include "core/support/bytes.hpp"

namespace sonorvale::WSFrameFormat {

using MaskKey = std::array<std::uint8_t, 4>;

// Appends the first byte and the length field: 0-125 in the second byte, up to 65,535 as 126
// and 16 bits, larger as 127 and 64 bits, all big-endian; `masked` sets the mask bit.
void appendHeader(Bytes& frame, std::uint8_t firstByte, std::uint64_t length, bool masked);

// Writes byte i of `from` XOR key[i mod 4] to byte i of `to` (which may be `from` itself);
// masking and unmasking are the same operation. `to` is at least as long as `from`.
void applyMask(ByteView from, std::span<std::uint8_t> to, const MaskKey& key);

}  // namespace sonorvale::WSFrameFormat
