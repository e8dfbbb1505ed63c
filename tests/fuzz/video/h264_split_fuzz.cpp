// Splits arbitrary bytes as Annex-B and converts them as length-prefixed units: every unit
// must lie inside the input, be non-empty and not end in a zero byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/video/h264.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sonorvale;
    ByteView input(data, size);
    const std::uint8_t* previousEnd = data;
    for (ByteView unit : H264::splitAnnexB(input)) {
        if (unit.empty() || unit.data() < previousEnd || unit.data() + unit.size() > data + size) {
            __builtin_trap();
        }
        if (unit.back() == 0x00) __builtin_trap();
        previousEnd = unit.data() + unit.size();
        (void)H264::nalType(unit);
    }
    if (size > 0) {
        std::size_t lengthSize = data[0] % 6;
        Bytes annexB = H264::avccToAnnexB(input.subspan(1), lengthSize);
        if (annexB.size() > 4 * size + 16) __builtin_trap();
    }
    return 0;
}
