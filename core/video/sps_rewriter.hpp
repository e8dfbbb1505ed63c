#pragma once
// Rewrites an H.264 sequence parameter set so that its VUI declares a fixed frame rate and a
// bitstream restriction without frame reordering, walking the complete SPS syntax.

#include <cstdint>

#include "core/support/bytes.hpp"
#include "core/support/user_error.hpp"
#include "core/video/sps_bit_reader.hpp"
#include "core/video/sps_bit_writer.hpp"

namespace sonorvale::SPSRewriter {

// `sps` is one SPS NAL unit with its header byte and without a start code. Never fails: for
// an `fps` outside 1…2,147,483,647 or an SPS that cannot be parsed it returns `sps` as is.
Bytes addTiming(ByteView sps, int fps);

// The rewrite itself: timing of `fps` frames per second (num_units_in_tick 1, time_scale
// 2 × fps, fixed frame rate) replaces any earlier timing, and a bitstream restriction with
// max_num_reorder_frames 0 is added unless one is present. Inputs shorter than 5 bytes or
// not of NAL type 7 come back unchanged; a truncated or invalid SPS is an error.
Expected<Bytes> rewrite(ByteView sps, int fps);

// Emulation-prevention removal (00 00 03 → 00 00) and insertion (00 00 0x → 00 00 03 0x for
// x ≤ 3).
Bytes unescape(ByteView bytes);
Bytes escape(ByteView bytes);

// Appends a bitstream restriction: motion vectors over picture boundaries, denominators 2 and
// 1, motion vector lengths 16, no reordering, max(maxNumRefFrames, 1) frames of buffering.
void appendRestriction(BitWriter& writer, std::uint32_t maxNumRefFrames);

}  // namespace sonorvale::SPSRewriter
