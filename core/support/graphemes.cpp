#include "core/support/graphemes.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

#include "core/support/text.hpp"

namespace sonorvale::Graphemes {

namespace {

// The byte length of the first `count` scalars of `text` (all of it when shorter).
std::size_t bytesOfScalars(std::string_view text, std::size_t count) {
    std::size_t offset = 0;
    for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
        U8_FWD_1(text.data(), offset, text.size());
    }
    return offset;
}

// A character (grapheme) break iterator over the UTF-8 bytes of `text`; its positions are
// byte offsets into `text`. Null when ICU cannot make one.
struct CharacterBreaks {
    std::unique_ptr<UText, decltype(&utext_close)> utf8{nullptr, utext_close};
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks{nullptr, ubrk_close};
};

CharacterBreaks characterBreaks(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    CharacterBreaks result;
    result.utf8.reset(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    result.breaks.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_SUCCESS(status)) ubrk_setUText(result.breaks.get(), result.utf8.get(), &status);
    if (U_FAILURE(status)) result.breaks.reset();
    return result;
}

}  // namespace

std::string prefix(std::string_view text, std::size_t count) {
    if (count == 0) return {};
    const CharacterBreaks iterator = characterBreaks(text);
    UBreakIterator* breaks = iterator.breaks.get();
    if (!breaks) return std::string(Text::utf8PrefixOfAtMost(text, count));
    int32_t end = ubrk_first(breaks);
    for (std::size_t taken = 0; taken < count; ++taken) {
        int32_t next = ubrk_next(breaks);
        if (next == UBRK_DONE) break;
        end = next;
    }
    return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

std::string_view prefixOfAtMostScalars(std::string_view text, std::size_t maxScalars) {
    const std::size_t fits = bytesOfScalars(text, maxScalars);
    if (fits == text.size()) return text;
    const CharacterBreaks iterator = characterBreaks(text);
    UBreakIterator* breaks = iterator.breaks.get();
    if (!breaks) return text.substr(0, fits);
    // The last character boundary at or before the byte where `maxScalars` scalars end.
    const auto end = static_cast<int32_t>(fits);
    int32_t boundary = ubrk_isBoundary(breaks, end) ? end : ubrk_preceding(breaks, end);
    if (boundary == UBRK_DONE || boundary <= 0) return text.substr(0, fits);
    return text.substr(0, static_cast<std::size_t>(boundary));
}

}  // namespace sonorvale::Graphemes
