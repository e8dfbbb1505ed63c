// Cleans arbitrary bytes for display and checks what every caller relies on: valid UTF-8,
// no control character (except line feeds where several lines were asked for), no
// reading-order override, and never more scalars than allowed. The first byte picks the
// mode and the limit.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/support/text.hpp"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    using sonorvale::Text::Lines;
    const Lines lines = (data[0] & 1) ? Lines::several : Lines::one;
    const std::size_t limit =
        (data[0] & 2) ? std::numeric_limits<std::size_t>::max() : (data[0] >> 2);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string shown = sonorvale::Text::cleanForDisplay(text, lines, limit);
    require(sonorvale::Text::isValidUtf8(shown));
    require(sonorvale::Text::scalarCount(shown) <= limit);
    for (std::size_t offset = 0; offset < shown.size();) {
        UChar32 c = 0;
        U8_NEXT(shown.data(), offset, shown.size(), c);
        require(!(c >= 0x202A && c <= 0x202E) && !(c >= 0x2066 && c <= 0x2069));
        if (u_charType(c) == U_CONTROL_CHAR) require(lines == Lines::several && c == '\n');
        if (lines == Lines::one) require(c != 0x2028 && c != 0x2029);
    }
    return 0;
}
