#pragma once
// Hand-made H.264 access units for renderer tests: NAL units of each type the renderer tells
// apart, joined as Annex-B, as the expected length-prefixed sample, and as transport stream.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/support/bytes.hpp"

namespace sonorvale::testing::AccessUnits {

// A sequence parameter set; different `variant`s give different byte strings.
Bytes sps(std::uint8_t variant = 0);
Bytes pps();
// Slices carrying `tag` in their first payload byte, so samples can be told apart.
Bytes idr(std::uint8_t tag, std::size_t size = 8);
Bytes slice(std::uint8_t tag, std::size_t size = 8);
Bytes sei();
Bytes delimiter();
Bytes filler();

Bytes annexB(const std::vector<Bytes>& nals);
// Each NAL unit preceded by its 4-byte big-endian length.
Bytes avcc(const std::vector<Bytes>& nals);
// One PES of the access unit in transport-stream packets, with or without a PTS.
Bytes transportStream(const std::vector<Bytes>& nals, std::optional<std::uint64_t> pts);

}  // namespace sonorvale::testing::AccessUnits
