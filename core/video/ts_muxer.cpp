/*
 * Cuts each H.264 access unit into 188-byte transport packets, building the result in one buffer
 * sized beforehand. mux writes the PAT and PMT first for a key frame, then a packet with the clock
 * and the PES header, then plain packets until the data runs out. The tables go through psiPacket,
 * which adds packet header, checksum and stuffing. Continuity counters live in cc_ across calls,
 * so the output of psi() and mux() must be sent in call order.
 */
#include "core/video/ts_muxer.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/video/mpegts.hpp"

namespace sonorvale {
namespace {

using MPEGTS::packetSize;
constexpr std::size_t pesHeaderSize = 14;
constexpr std::size_t firstPacketRoom = 176;  // after the header and the 7-byte PCR field
constexpr std::size_t packetRoom = 184;
// From this size on the PES length does not fit in 16 bits and the PES is sent unbounded.
constexpr std::size_t unboundedSize = 65528;
constexpr std::uint64_t ptsLead = 9000;

// Program 1 on PMT PID 0x1000 (transport_stream_id 1, version 0, current).
constexpr std::array<std::uint8_t, 12> patSection{0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1,
                                                  0x00, 0x00, 0x00, 0x01, 0xF0, 0x00};
// Program 1, PCR on PID 0x0100, one H.264 stream (type 0x1B) on PID 0x0100.
constexpr std::array<std::uint8_t, 17> pmtSection{0x02, 0xB0, 0x12, 0x00, 0x01, 0xC1,
                                                  0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00,
                                                  0x1B, 0xE1, 0x00, 0xF0, 0x00};

std::uint8_t byte(std::uint64_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

// A PID seen for the first time starts at 0, as the map creates its entry; after 15 the counter
// returns to 0.
std::uint8_t TSMuxer::nextCC(std::uint16_t pid) {
    std::uint8_t& counter = cc_[pid];
    std::uint8_t value = counter;
    counter = (value + 1) & 0x0F;
    return value;
}

// `section` comes without its CRC, yet its length field must already count those four bytes: the
// PAT's 0x0D is 9 bytes after the field plus 4. At most 179 bytes fit.
void TSMuxer::psiPacket(std::uint16_t pid, ByteView section, std::uint8_t* packet) {
    std::uint8_t* out = packet;
    *out++ = MPEGTS::syncByte;
    *out++ = byte(0x40 | ((pid >> 8) & 0x1F));
    *out++ = byte(pid);
    *out++ = byte(0x10 | nextCC(pid));
    *out++ = 0x00;  // pointer_field
    out = std::copy(section.begin(), section.end(), out);
    std::uint32_t crc = MPEGTS::crc32(section);
    for (int shift = 24; shift >= 0; shift -= 8) *out++ = byte(crc >> shift);
    std::fill(out, packet + packetSize, 0xFF);
}

void TSMuxer::writePSI(std::uint8_t* out) {
    psiPacket(0, patSection, out);
    psiPacket(MPEGTS::pmtPID, pmtSection, out + packetSize);
}

Bytes TSMuxer::psi() {
    Bytes out(2 * packetSize);
    writePSI(out.data());
    return out;
}

// Spreads the low 33 bits as 3, 15 and 15, each group followed by a marker bit of 1; higher bits
// are lost. With prefix 2, 9000 becomes 21 00 01 46 51 in hexadecimal.
void TSMuxer::timestamp(std::uint8_t prefix, std::uint64_t value, std::uint8_t* out) {
    out[0] = byte((prefix << 4) | ((value >> 29) & 0x0E) | 1);
    out[1] = byte(value >> 22);
    out[2] = byte((value >> 14) | 1);
    out[3] = byte(value >> 7);
    out[4] = byte((value << 1) | 1);
}

Bytes TSMuxer::mux(ByteView accessUnit, std::uint64_t pts90k, bool keyframe) {
    const std::size_t pesSize = pesHeaderSize + accessUnit.size();
    // Must agree with what is written below, since `out` never grows. A 1000-byte unit makes a
    // 1014-byte PES: 176 bytes go in the first packet and the other 838 need five more.
    const std::size_t packets =
        1 +
        (pesSize > firstPacketRoom ? (pesSize - firstPacketRoom + packetRoom - 1) / packetRoom : 0);
    const std::size_t psiSize = keyframe ? 2 * packetSize : 0;
    Bytes out(psiSize + packets * packetSize);
    std::uint8_t* o = out.data();
    if (keyframe) writePSI(o);
    o += psiSize;

    std::array<std::uint8_t, pesHeaderSize> header{0x00, 0x00, 0x01, 0xE0};
    // The length counts the 8 header bytes after its own field, so 65527 bytes of data give the
    // largest value, 65535.
    std::size_t length = accessUnit.size() < unboundedSize ? accessUnit.size() + 8 : 0;
    header[4] = byte(length >> 8);
    header[5] = byte(length);
    header[6] = 0x80;  // '10' marker bits
    header[7] = 0x80;  // PTS only
    header[8] = 0x05;  // header data length
    timestamp(2, pts90k + ptsLead, header.data() + 9);

    std::uint8_t counter = cc_[MPEGTS::videoPID];
    const std::uint8_t* data = accessUnit.data();
    std::size_t remaining = accessUnit.size();

    // First packet: adaptation field with the PCR, stuffed there when the PES is short.
    std::size_t firstTake = std::min(firstPacketRoom, pesSize);
    // A 10-byte unit makes a 24-byte PES: 152 bytes of stuffing, a length byte of 159, and the PES
    // starts at byte 164 to end exactly at 188.
    std::size_t stuffing = firstPacketRoom - firstTake;
    o[0] = MPEGTS::syncByte;
    // PID 0x0100 is written out here, in the loop and in pmtSection; the three must change
    // together.
    o[1] = 0x41;
    o[2] = 0x00;
    o[3] = byte(0x30 | counter);
    o[4] = byte(7 + stuffing);
    o[5] = keyframe ? 0x50 : 0x10;  // random_access_indicator on key frames, PCR_flag
    o[6] = byte(pts90k >> 25);
    o[7] = byte(pts90k >> 17);
    o[8] = byte(pts90k >> 9);
    o[9] = byte(pts90k >> 1);
    o[10] = byte(((pts90k & 1) << 7) | 0x7E);
    o[11] = 0x00;
    std::memset(o + 12, 0xFF, stuffing);
    std::uint8_t* payload = std::copy(header.begin(), header.end(), o + 12 + stuffing);
    std::size_t take = firstTake - pesHeaderSize;
    std::memcpy(payload, data, take);
    data += take;
    remaining -= take;
    counter = (counter + 1) & 0x0F;
    o += packetSize;

    while (remaining > 0) {
        o[0] = MPEGTS::syncByte;
        o[1] = 0x01;
        o[2] = 0x00;
        std::size_t take = std::min(packetRoom, remaining);
        // Only the last packet can have a gap. Of the 838 bytes in the example above it carries
        // 102, which leaves 82: a length byte of 81, the flags byte and 80 of stuffing.
        std::size_t gap = packetRoom - take;
        if (gap == 0) {
            o[3] = byte(0x10 | counter);
        } else {
            o[3] = byte(0x30 | counter);
            o[4] = byte(gap - 1);  // a 1-byte gap is an empty adaptation field
            if (gap >= 2) {
                o[5] = 0x00;
                std::memset(o + 6, 0xFF, gap - 2);
            }
        }
        std::memcpy(o + 4 + gap, data, take);
        data += take;
        remaining -= take;
        counter = (counter + 1) & 0x0F;
        o += packetSize;
    }
    cc_[MPEGTS::videoPID] = counter;
    return out;
}

}  // namespace sonorvale
