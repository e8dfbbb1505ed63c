#include "core/video/h264.hpp"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sonorvale::H264 {

namespace {

#if defined(__SSE2__)
// The zero bytes among the 16 at `bytes`, one bit each.
std::uint64_t zeroMask16(const std::uint8_t* bytes, __m128i zero) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
}
#endif

// The position of the 01 byte of the first 00 00 01 whose 01 lies at or after `from` (≥ 2),
// or `size`. Sixty-four bytes are tested for zeros at once and only a pair of zeros is looked
// at further: in slice data such a pair is rare, so the scan runs at memory speed.
std::size_t findStartCodeEnd(const std::uint8_t* bytes, std::size_t from, std::size_t size) {
    std::size_t p = from - 2;  // candidate position of the first zero byte
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Each step looks at pairs starting in its first 62 bytes, whose 01 is still in the 64.
    constexpr std::size_t step = 62;
    constexpr std::uint64_t pairsInStep = (std::uint64_t{1} << step) - 1;
    for (; p + 64 <= size; p += step) {
        std::uint64_t zeros = zeroMask16(bytes + p, zero) | zeroMask16(bytes + p + 16, zero) << 16 |
                              zeroMask16(bytes + p + 32, zero) << 32 |
                              zeroMask16(bytes + p + 48, zero) << 48;
        for (std::uint64_t pairs = zeros & (zeros >> 1) & pairsInStep; pairs != 0;
             pairs &= pairs - 1) {
            std::size_t at = p + static_cast<std::size_t>(std::countr_zero(pairs));
            if (bytes[at + 2] == 0x01) return at + 2;
        }
    }
#endif
    for (; p + 3 <= size; ++p) {
        if (bytes[p + 2] == 0x01 && bytes[p + 1] == 0x00 && bytes[p] == 0x00) return p + 2;
    }
    return size;
}

// An access unit usually holds a delimiter, parameter sets, SEI and a few slices: the list
// is allocated once for that many.
constexpr std::size_t typicalUnits = 8;

}  // namespace

std::vector<ByteView> splitAnnexB(ByteView data) {
    std::vector<ByteView> units;
    units.reserve(typicalUnits);
    const std::uint8_t* bytes = data.data();
    const std::size_t size = data.size();
    constexpr std::size_t none = SIZE_MAX;
    std::size_t unitStart = none;

    auto closeUnit = [&](std::size_t end) {
        if (unitStart == none) return;
        while (end > unitStart && bytes[end - 1] == 0x00) --end;
        if (end > unitStart) units.emplace_back(bytes + unitStart, end - unitStart);
    };

    // Every start code ends in 00 00 01; a 4-byte one's extra leading zero is dropped with
    // the previous unit's trailing zeros.
    for (std::size_t at = 2; at < size;) {
        std::size_t one = findStartCodeEnd(bytes, at, size);
        if (one >= size) break;
        closeUnit(one - 2);
        unitStart = one + 1;
        at = one + 3;  // the next start code's 01 needs two zero bytes after this 01
    }
    closeUnit(size);
    return units;
}

std::uint8_t nalType(ByteView nal) {
    return nal.empty() ? 0 : nal[0] & 0x1F;
}

Bytes avccToAnnexB(ByteView buffer, std::size_t lengthSize) {
    Bytes out;
    if (lengthSize == 0) return out;
    out.reserve(buffer.size() + 16);
    std::size_t at = 0;
    while (lengthSize <= buffer.size() - at) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < lengthSize; ++i) {
            if (length > (buffer.size() >> 8)) return out;  // longer than the buffer
            length = (length << 8) | buffer[at + i];
        }
        at += lengthSize;
        if (length == 0 || length > buffer.size() - at) break;
        out.insert(out.end(), startCode.begin(), startCode.end());
        out.insert(out.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at),
                   buffer.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return out;
}

}  // namespace sonorvale::H264
