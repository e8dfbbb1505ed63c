#pragma once
// Raw H.264 byte-stream helpers used on every video frame: splitting an Annex-B access unit
// into NAL units, reading a unit's type, and converting length-prefixed units to Annex-B.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/support/bytes.hpp"

namespace sonorvale::H264 {

// NAL unit types this system tells apart.
enum NalType : std::uint8_t {
    nonIDRSlice = 1,
    idrSlice = 5,  // a key frame
    sei = 6,
    sps = 7,
    pps = 8,
    accessUnitDelimiter = 9,
    fillerData = 12,
};

inline constexpr std::array<std::uint8_t, 4> startCode{0x00, 0x00, 0x00, 0x01};
// Start code + access unit delimiter (primary_pic_type 7, then the RBSP stop bit).
inline constexpr std::array<std::uint8_t, 6> aud{0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};

// The NAL units of an Annex-B byte string, in order, without start codes and without
// trailing zero bytes; empty units are skipped, bytes before the first start code ignored.
// The views point into `data` and live as long as it does.
std::vector<ByteView> splitAnnexB(ByteView data);

// The low five bits of the first byte; 0 for an empty unit.
std::uint8_t nalType(ByteView nal);

// The size of the big-endian length that precedes each unit in a length-prefixed sample.
inline constexpr std::size_t lengthPrefixSize = 4;

// The units joined, each preceded by its length as a `lengthPrefixSize`-byte big-endian
// number: the sample format of a decoder configured with that length size.
Bytes toLengthPrefixed(std::span<const ByteView> units);

// Converts NAL units each preceded by a big-endian length of `lengthSize` bytes to Annex-B
// with 4-byte start codes; stops at a zero length or a unit that runs past the end.
Bytes avccToAnnexB(ByteView buffer, std::size_t lengthSize);

}  // namespace sonorvale::H264
