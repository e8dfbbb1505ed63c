/*
 * Converts UTF-8 to ICU's UTF-16 string, lower-cases it there and encodes the result back to
 * UTF-8.
 */
#include "core/support/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace sonorvale::UnicodeCase {

std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string lowered;
    // The root locale keeps the user's language out of the result; Turkish rules would turn "I"
    // into a dotless "ı".
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    return lowered;
}

}  // namespace sonorvale::UnicodeCase
