/*
 * Builds small H.264 NAL units as byte vectors and joins a list of them, in order, in the form a
 * test needs: annexB puts a start code before each, avcc a length, and transportStream passes the
 * annexB result through TSMuxer.
 */
#include "tests/support/access_units.hpp"

#include "core/video/ts_muxer.hpp"

namespace sonorvale::testing::AccessUnits {
namespace {

// The tag sits right after the header byte, so `size` must be at least 1, and a unit of size 1
// carries no tag.
Bytes unit(std::uint8_t header, std::uint8_t tag, std::size_t size) {
    Bytes nal(size, 0xAB);
    nal[0] = header;
    if (size > 1) nal[1] = tag;
    return nal;
}

}  // namespace

Bytes sps(std::uint8_t variant) {
    return {0x67, 0x42, 0xC0, 0x1F, 0xDA, 0x01, 0x40, static_cast<std::uint8_t>(0x16 + variant)};
}
Bytes pps() {
    return {0x68, 0xCE, 0x3C, 0x80};
}
Bytes idr(std::uint8_t tag, std::size_t size) {
    return unit(0x65, tag, size);
}
Bytes slice(std::uint8_t tag, std::size_t size) {
    return unit(0x41, tag, size);
}
Bytes sei() {
    return {0x06, 0x05, 0x01, 0xAA, 0x80};
}
Bytes delimiter() {
    return {0x09, 0xF0};
}
Bytes filler() {
    return {0x0C, 0xFF, 0xFF, 0xFF, 0x80};
}

Bytes annexB(const std::vector<Bytes>& nals) {
    Bytes out;
    for (const Bytes& nal : nals) {
        out.insert(out.end(), {0x00, 0x00, 0x00, 0x01});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

Bytes avcc(const std::vector<Bytes>& nals) {
    Bytes out;
    for (const Bytes& nal : nals) {
        const auto size = static_cast<std::uint32_t>(nal.size());
        // A 300-byte unit gets the prefix 00 00 01 2C.
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                    static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

Bytes transportStream(const std::vector<Bytes>& nals, std::optional<std::uint64_t> pts) {
    TSMuxer muxer;
    Bytes packets = muxer.mux(annexB(nals), pts.value_or(0), false);
    if (!pts) {
        // The muxer always writes a PTS; clear PTS_DTS_flags and keep the header length, so
        // the PES still parses and simply carries no time stamp.
        const std::size_t pesStart = 5 + packets[4];
        // The PES begins after the 4-byte packet header, the adaptation length byte and the
        // adaptation field, and its flags are at offset 7. With packets[4] at 7 it begins at 12,
        // so byte 19 is cleared.
        packets[pesStart + 7] = 0x00;
    }
    return packets;
}

}  // namespace sonorvale::testing::AccessUnits
