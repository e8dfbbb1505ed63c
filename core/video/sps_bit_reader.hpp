#pragma once
// Reads fixed-width and exp-Golomb fields from an RBSP (emulation prevention already
// removed), most significant bit first; running out of bits is an error value.

#include <cstddef>
#include <cstdint>

#include "core/support/bytes.hpp"
#include "core/support/user_error.hpp"

namespace sonorvale::SPSRewriter {

class BitReader {
  public:
    // `rbsp` must outlive the reader.
    explicit BitReader(ByteView rbsp) : bytes_(rbsp) {}

    // The next `n` bits (n ≤ 32) as an unsigned value; 0 for n = 0.
    Expected<std::uint32_t> u(unsigned n);
    // An unsigned exp-Golomb code with at most 31 leading zero bits.
    Expected<std::uint32_t> ue();
    // A signed exp-Golomb code: k maps to (k + 1) / 2 for odd k, −k / 2 for even k.
    Expected<std::int64_t> se();

    std::size_t position() const { return position_; }
    std::size_t bitCount() const { return bytes_.size() * 8; }
    void seek(std::size_t bit) { position_ = bit < bitCount() ? bit : bitCount(); }

  private:
    unsigned bit();

    ByteView bytes_;
    std::size_t position_ = 0;
};

}  // namespace sonorvale::SPSRewriter
