#include "core/phonecam/ws_frame_format.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sonorvale::WSFrameFormat {

void appendHeader(Bytes& frame, std::uint8_t firstByte, std::uint64_t length, bool masked) {
    const std::uint8_t maskBit = masked ? 0x80 : 0x00;
    frame.push_back(firstByte);
    if (length <= 125) {
        frame.push_back(static_cast<std::uint8_t>(maskBit | length));
        return;
    }
    const int lengthBytes = length <= 0xFFFF ? 2 : 8;
    frame.push_back(static_cast<std::uint8_t>(maskBit | (lengthBytes == 2 ? 126 : 127)));
    for (int shift = 8 * (lengthBytes - 1); shift >= 0; shift -= 8) {
        frame.push_back(static_cast<std::uint8_t>(length >> shift));
    }
}

void applyMask(ByteView from, std::span<std::uint8_t> to, const MaskKey& key) {
    const std::uint8_t* source = from.data();
    std::uint8_t* target = to.data();
    const std::size_t size = from.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // 32 bytes per step in two 16-byte registers, each holding the key four times; written
    // out because GCC at -O2 leaves the word loop below scalar.
    std::uint32_t keyBits = 0;
    std::memcpy(&keyBits, key.data(), sizeof keyBits);
    const __m128i keyBlock = _mm_set1_epi32(static_cast<int>(keyBits));
    for (; i + 32 <= size; i += 32) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_xor_si128(first, keyBlock));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i + 16),
                         _mm_xor_si128(second, keyBlock));
    }
#endif
    // Eight bytes per step: the key repeated twice in memory order lines up with every
    // 8-byte block, because each block starts at a multiple of 4.
    const std::uint8_t pattern[8] = {key[0], key[1], key[2], key[3],
                                     key[0], key[1], key[2], key[3]};
    std::uint64_t keyWord = 0;
    std::memcpy(&keyWord, pattern, sizeof keyWord);
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, source + i, sizeof word);
        word ^= keyWord;
        std::memcpy(target + i, &word, sizeof word);
    }
    for (; i < size; ++i) target[i] = source[i] ^ key[i % 4];
}

}  // namespace sonorvale::WSFrameFormat
