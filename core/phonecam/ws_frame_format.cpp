#include "core/phonecam/ws_frame_format.hpp"

#include <cstring>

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

void applyMask(std::span<std::uint8_t> bytes, const MaskKey& key) {
    // Eight bytes per step: the key repeated twice in memory order lines up with every
    // 8-byte block, because each block starts at a multiple of 4.
    const std::uint8_t pattern[8] = {key[0], key[1], key[2], key[3],
                                     key[0], key[1], key[2], key[3]};
    std::uint64_t keyWord = 0;
    std::memcpy(&keyWord, pattern, sizeof keyWord);
    std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + i, sizeof word);
        word ^= keyWord;
        std::memcpy(data + i, &word, sizeof word);
    }
    for (; i < size; ++i) data[i] ^= key[i % 4];
}

}  // namespace sonorvale::WSFrameFormat
