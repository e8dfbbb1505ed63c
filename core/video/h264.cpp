#include "core/video/h264.hpp"

#include <cstring>

namespace sonorvale::H264 {

std::vector<ByteView> splitAnnexB(ByteView data) {
    std::vector<ByteView> units;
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
    // the previous unit's trailing zeros. Searching for the 01 byte keeps the scan at memchr
    // speed, since slice data holds few of them.
    for (std::size_t at = 2; at < size;) {
        const void* found = std::memchr(bytes + at, 0x01, size - at);
        if (!found) break;
        std::size_t one = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes);
        if (bytes[one - 1] == 0x00 && bytes[one - 2] == 0x00) {
            closeUnit(one - 2);
            unitStart = one + 1;
        }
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
