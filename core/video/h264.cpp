#include "core/video/h264.hpp"

#include <bit>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sonorvale::H264 {

namespace {

#if defined(__SSE2__)
__m128i load16(const std::uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Zero exactly where a pair of zero bytes starts among the 16 at `bytes` (reads 17 bytes).
__m128i pairStarts16(const std::uint8_t* bytes) {
    return _mm_max_epu8(load16(bytes), load16(bytes + 1));
}

// The first position at or after `p` in [p, p + 16) where a pair of zero bytes followed by
// 01 starts, or none (reads 18 bytes).
std::optional<std::size_t> startCodeIn16(const std::uint8_t* bytes, std::size_t p) {
    auto pairs = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(pairStarts16(bytes + p), _mm_setzero_si128())));
    for (; pairs != 0; pairs &= pairs - 1) {
        std::size_t at = p + static_cast<std::size_t>(std::countr_zero(pairs));
        if (bytes[at + 2] == 0x01) return at;
    }
    return std::nullopt;
}
#endif

// The position of the 01 byte of the first 00 00 01 whose 01 lies at or after `from` (≥ 2),
// or `size`. A block of 128 bytes is tested for pairs of zero bytes with a few vector
// operations, and only a block that holds one is looked at further: in slice data such a pair
// is rare, so the scan runs at memory speed.
std::size_t findStartCodeEnd(const std::uint8_t* bytes, std::size_t from, std::size_t size) {
    std::size_t p = from - 2;  // candidate position of the first zero byte
#if defined(__SSE2__)
    constexpr std::size_t block = 128;
    // A pair may start at any byte of the block; its 01 is then at most 2 bytes past the block.
    for (; p + block + 2 <= size; p += block) {
        const std::uint8_t* b = bytes + p;
        __m128i any =
            _mm_min_epu8(_mm_min_epu8(_mm_min_epu8(pairStarts16(b), pairStarts16(b + 16)),
                                      _mm_min_epu8(pairStarts16(b + 32), pairStarts16(b + 48))),
                         _mm_min_epu8(_mm_min_epu8(pairStarts16(b + 64), pairStarts16(b + 80)),
                                      _mm_min_epu8(pairStarts16(b + 96), pairStarts16(b + 112))));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0) continue;
        for (std::size_t part = 0; part < block; part += 16) {
            if (auto at = startCodeIn16(bytes, p + part)) return *at + 2;
        }
    }
    for (; p + 18 <= size; p += 16) {
        if (auto at = startCodeIn16(bytes, p)) return *at + 2;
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

Bytes toLengthPrefixed(std::span<const ByteView> units) {
    std::size_t capacity = 0;
    for (ByteView unit : units) capacity += unit.size() + lengthPrefixSize;
    // Reserved and appended rather than sized: the buffer is written once, not zeroed first.
    Bytes out;
    out.reserve(capacity);
    for (ByteView unit : units) {
        const auto length = static_cast<std::uint32_t>(unit.size());
        const std::array<std::uint8_t, lengthPrefixSize> prefix{
            static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        out.insert(out.end(), prefix.begin(), prefix.end());
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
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
