/*
 * Appends fields to a growing byte buffer, with every bit passing through `putBit`, which keeps
 * `used_` in step with the last byte.
 */
#include "core/video/sps_bit_writer.hpp"

#include <algorithm>
#include <bit>

namespace sonorvale::SPSRewriter {

void BitWriter::putBit(unsigned bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << (7 - used_)));
    used_ = (used_ + 1) % 8;
}

void BitWriter::put(std::uint32_t value, unsigned bits) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the test.
    for (unsigned i = bits; i-- > 0;) putBit(i < 32 ? (value >> i) & 1 : 0);
}

void BitWriter::ue(std::uint32_t value) {
    // 64 bits keep the largest value from wrapping. Value 4 becomes code 101, written after two
    // zeros as 00101.
    std::uint64_t code = std::uint64_t{value} + 1;
    unsigned width = static_cast<unsigned>(std::bit_width(code));
    put(0, width - 1);
    for (unsigned i = width; i-- > 0;) putBit(static_cast<unsigned>((code >> i) & 1));
}

void BitWriter::copy(BitReader& reader, std::size_t startBit, std::size_t endBit) {
    // Moves the caller's reader and leaves it at the end of the range.
    reader.seek(startBit);
    endBit = std::min(endBit, reader.bitCount());
    while (reader.position() < endBit) {
        unsigned piece =
            static_cast<unsigned>(std::min<std::size_t>(24, endBit - reader.position()));
        put(reader.u(piece).value_or(0), piece);
    }
}

}  // namespace sonorvale::SPSRewriter
