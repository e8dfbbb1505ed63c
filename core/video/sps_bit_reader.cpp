/*
 * Decodes fields by moving one bit cursor forward, with the exp-Golomb readers built on the plain
 * ones. Failures come back as error values, and `ue` may already have moved the cursor by then.
 */
#include "core/video/sps_bit_reader.hpp"

namespace sonorvale::SPSRewriter {
namespace {

constexpr const char* incomplete = "SPS 数据不完整";
constexpr const char* badExpGolomb = "SPS 指数哥伦布码无效";

}  // namespace

// Does no bounds check, so callers must first make sure a bit remains.
unsigned BitReader::bit() {
    unsigned value = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1;
    ++position_;
    return value;
}

Expected<std::uint32_t> BitReader::u(unsigned n) {
    // `position_` never passes `bitCount()`, so the subtraction cannot wrap.
    if (bitCount() - position_ < n) return userError(incomplete);
    std::uint32_t value = 0;
    for (unsigned i = 0; i < n; ++i) value = (value << 1) | bit();
    return value;
}

Expected<std::uint32_t> BitReader::ue() {
    if (position_ == bitCount()) return userError(incomplete);
    unsigned zeros = 0;
    while (true) {
        if (position_ == bitCount()) return userError(incomplete);
        if (bit() == 1) break;
        if (++zeros == 32) return userError(badExpGolomb);
    }
    auto suffix = u(zeros);
    if (!suffix) return suffix;
    // Bits 00101 have two zeros and suffix 01, giving 4 - 1 + 1 = 4.
    return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + *suffix);
}

Expected<std::int64_t> BitReader::se() {
    auto code = ue();
    if (!code) return std::unexpected(code.error());
    std::int64_t k = *code;
    return (k % 2 == 1) ? (k + 1) / 2 : -(k / 2);
}

}  // namespace sonorvale::SPSRewriter
