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

}  // namespace

std::string prefix(std::string_view text, std::size_t count) {
    if (count == 0) return {};
    UErrorCode status = U_ZERO_ERROR;
    // UText over the UTF-8 bytes reports break positions as byte offsets into `text`.
    std::unique_ptr<UText, decltype(&utext_close)> utf8(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status),
        utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), ubrk_close);
    if (U_SUCCESS(status)) ubrk_setUText(breaks.get(), utf8.get(), &status);
    if (U_FAILURE(status)) return std::string(Text::utf8PrefixOfAtMost(text, count));
    int32_t end = ubrk_first(breaks.get());
    for (std::size_t taken = 0; taken < count; ++taken) {
        int32_t next = ubrk_next(breaks.get());
        if (next == UBRK_DONE) break;
        end = next;
    }
    return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

std::string_view prefixOfAtMostScalars(std::string_view text, std::size_t maxScalars) {
    const std::size_t fits = bytesOfScalars(text, maxScalars);
    if (fits == text.size()) return text;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utf8(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status),
        utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), ubrk_close);
    if (U_SUCCESS(status)) ubrk_setUText(breaks.get(), utf8.get(), &status);
    if (U_FAILURE(status)) return text.substr(0, fits);
    // The last character boundary at or before the byte where `maxScalars` scalars end.
    const auto end = static_cast<int32_t>(fits);
    int32_t boundary = ubrk_isBoundary(breaks.get(), end) ? end : ubrk_preceding(breaks.get(), end);
    if (boundary == UBRK_DONE || boundary <= 0) return text.substr(0, fits);
    return text.substr(0, static_cast<std::size_t>(boundary));
}

}  // namespace sonorvale::Graphemes
