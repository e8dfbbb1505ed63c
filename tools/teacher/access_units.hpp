#pragma once
// Cuts an Annex-B H.264 byte stream (a raw ".h264" file) into access units, the pictures the
// teacher sends one `frame` packet each for.

#include <vector>

#include "core/support/bytes.hpp"

namespace sonorvale::AccessUnits {

struct AccessUnit {
    Bytes data{};           // Annex-B, every NAL unit behind a 4-byte start code
    bool keyframe = false;  // holds an IDR slice
};

// A new access unit starts at an access unit delimiter, SPS, PPS or SEI that follows a slice,
// or at a slice that begins a new picture (first_mb_in_slice 0) after a slice.
std::vector<AccessUnit> split(ByteView annexB);

}  // namespace sonorvale::AccessUnits
