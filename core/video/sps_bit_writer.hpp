#pragma once
// Builds an RBSP bit by bit, most significant bit first: fixed-width fields, exp-Golomb
// codes, and ranges copied from a reader over the original SPS.

#include <cstddef>
#include <cstdint>

#include "core/support/bytes.hpp"
#include "core/video/sps_bit_reader.hpp"

namespace sonorvale::SPSRewriter {

class BitWriter {
  public:
    // Writes the `bits` low bits of `value`; bits above the 32nd are written as 0.
    void put(std::uint32_t value, unsigned bits);
    // Writes `value` as an unsigned exp-Golomb code.
    void ue(std::uint32_t value);
    // Copies the reader's bits [startBit, endBit), a range already parsed successfully.
    void copy(BitReader& reader, std::size_t startBit, std::size_t endBit);

    // Bits used in the last byte (0–7; 0 means the next bit starts a new byte).
    unsigned usedBits() const { return used_; }
    const Bytes& bytes() const { return bytes_; }

  private:
    void putBit(unsigned bit);

    Bytes bytes_;
    unsigned used_ = 0;
};

}  // namespace sonorvale::SPSRewriter
