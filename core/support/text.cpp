/*
 * Trims, cleans, measures and cuts UTF-8 text by Unicode scalars, and by graphemes where a
 * reader's idea of a character counts. A shared decoder reports malformed bytes as a negative
 * value, and each function decides what that means: trimming stops there, cleaning writes U+FFFD,
 * counting takes it as one scalar. Functions that may meet very long text decode with size_t
 * offsets instead. No state is kept between calls.
 */
#include "core/support/text.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <memory>
#include <vector>

#include "core/support/graphemes.hpp"

namespace sonorvale::Text {

namespace {

// Decodes one scalar at `offset`, advancing it; malformed bytes decode as a negative value.
UChar32 nextScalar(std::string_view text, std::size_t& offset) {
    // The offset must lie below text.size(). U8_NEXT then moves on by at least one byte even on
    // malformed input, which is what ends the loops built on this function.
    UChar32 c = 0;
    int32_t i = static_cast<int32_t>(offset);
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    offset = static_cast<std::size_t>(i);
    return c;
}

bool isControlOrFormat(UChar32 c) {
    // The format characters include the zero-width joiner, so clean takes a joined emoji apart,
    // while cleanForDisplay keeps it whole.
    auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// The embeddings, overrides and isolates that change the reading order of what follows.
bool isBidiControl(UChar32 c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isLineBreak(UChar32 c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

bool isSpaceOrTab(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

template <class Predicate>
std::string trimWhere(std::string_view text, Predicate shouldTrim) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!shouldTrim(nextScalar(text, next))) break;
        begin = next;
    }
    // The backward pass stops at begin, so text made up only of trimmed characters gives an empty
    // string.
    std::size_t end = text.size();
    while (end > begin) {
        int32_t i = static_cast<int32_t>(end);
        UChar32 c = 0;
        U8_PREV(text.data(), 0, i, c);
        if (!shouldTrim(c)) break;
        end = static_cast<std::size_t>(i);
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string trimWhitespaceAndNewlines(std::string_view text) {
    // A malformed byte is negative and is never trimmed, so it stays visible to whoever looks at
    // the text next.
    return trimWhere(text, [](UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); });
}

std::string trimSpacesAndTabs(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return c >= 0 && isSpaceOrTab(c); });
}

std::string clean(std::optional<std::string_view> text, std::size_t maxScalars) {
    if (!text) return {};
    std::string trimmed = trimWhitespaceAndNewlines(*text);
    std::string kept;
    kept.reserve(trimmed.size());
    std::size_t count = 0;
    std::size_t offset = 0;
    // Characters that are dropped do not count towards maxScalars; a replacement character does.
    while (offset < trimmed.size() && count < maxScalars) {
        std::size_t start = offset;
        UChar32 c = nextScalar(trimmed, offset);
        if (c < 0) {
            kept.append("\xEF\xBF\xBD");  // a malformed byte becomes U+FFFD
        } else if (isControlOrFormat(c)) {
            continue;
        } else {
            kept.append(trimmed, start, offset - start);
        }
        ++count;
    }
    // Trimmed again because dropping a control character can expose a space behind it, and the
    // limit can cut just after one: "ab cd" with a limit of 3 leaves "ab ", which becomes "ab".
    return trimWhitespaceAndNewlines(kept);
}

std::string cleanForDisplay(std::string_view text, Lines lines, std::size_t maxScalars) {
    // Also keeps maxScalars - 1 below from wrapping round.
    if (maxScalars == 0) return {};
    std::string kept;
    std::size_t scalars = 0;
    bool spacePending = false;  // a run of breaks and tabs, written once something follows
    auto keep = [&](std::string_view piece) {
        // Runs at the start and at the end leave no space, and none is doubled: "a\t\nb" on one
        // line becomes "a b".
        if (spacePending && !kept.empty() && kept.back() != ' ') {
            kept += ' ';
            ++scalars;
        }
        spacePending = false;
        kept.append(piece);
        ++scalars;
    };
    // Only one scalar more than fits is needed to know that the text must be cut, so a
    // megabyte-long message costs no more than a short one. Offsets are size_t: a network
    // message may be longer than 2 GiB.
    const std::size_t length = text.size();
    for (std::size_t offset = 0; offset < length && scalars <= maxScalars;) {
        const std::size_t start = offset;
        UChar32 c = 0;
        U8_NEXT(text.data(), offset, length, c);
        if (c < 0) {
            keep("\xEF\xBF\xBD");
        } else if (c == '\t' || (lines == Lines::one && isLineBreak(c))) {
            spacePending = true;
        } else if (c == '\n') {
            // Reached only when line breaks are kept. A carriage return then falls through to the
            // next test and is dropped as a control character, so "\r\n" becomes "\n".
            keep("\n");
        } else if (u_charType(c) != U_CONTROL_CHAR && !isBidiControl(c)) {
            keep(text.substr(start, offset - start));
        }
    }
    if (scalars <= maxScalars) return kept;
    // One scalar is reserved for the ellipsis: with a limit of 3, "abcdef" is cut to at most 2
    // scalars before "…" is added.
    return std::string(Graphemes::prefixOfAtMostScalars(kept, maxScalars - 1)) + "…";
}

std::size_t graphemeCount(std::string_view text) {
    if (text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Without a buffer this call only measures the UTF-16 length and reports an overflow. The
    // status is reset afterwards because ICU functions do nothing when entered with a failure.
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    status = U_ZERO_ERROR;
    std::vector<UChar> utf16(static_cast<std::size_t>(length) + 1);
    u_strFromUTF8WithSub(utf16.data(), length + 1, &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return scalarCount(text);
    auto closer = [](UBreakIterator* it) {
        ubrk_close(it);
    };
    // The iterator reads utf16 in place, so the vector must outlive it and stay unchanged; being
    // declared earlier, it is destroyed later.
    std::unique_ptr<UBreakIterator, decltype(closer)> breaks(
        ubrk_open(UBRK_CHARACTER, "", utf16.data(), length, &status), closer);
    if (U_FAILURE(status)) return scalarCount(text);
    std::size_t count = 0;
    // Each boundary after the first closes one grapheme: "e" followed by U+0301 counts 1 here and
    // 2 in scalarCount.
    for (int32_t position = ubrk_first(breaks.get()); ubrk_next(breaks.get()) != UBRK_DONE;) {
        (void)position;
        ++count;
    }
    return count;
}

std::size_t scalarCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < text.size(); ++count) nextScalar(text, offset);
    return count;
}

bool containsControlOrFormat(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        UChar32 c = nextScalar(text, offset);
        // Malformed bytes are passed over, so false does not mean that the text is valid UTF-8.
        if (c >= 0 && isControlOrFormat(c)) return true;
    }
    return false;
}

bool isValidUtf8(std::string_view text) {
    // Walks with size_t offsets rather than nextScalar's 32-bit ones: this check also runs
    // over network messages, whose limit may be set above 2 GiB.
    const std::size_t length = text.size();
    for (std::size_t offset = 0; offset < length;) {
        UChar32 c = 0;
        U8_NEXT(text.data(), offset, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string_view utf8PrefixOfAtMost(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        nextScalar(text, offset);
        // Stops before a scalar that would not fit whole: "aé" takes 3 bytes, and with a limit of
        // 2 only "a" is returned. The result is a view into the caller's text.
        if (offset > maxBytes) break;
        end = offset;
    }
    return text.substr(0, end);
}

std::string asciiLowercased(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        // Bytes of multi-byte UTF-8 characters lie above the ASCII range and pass unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return lowered;
}

}  // namespace sonorvale::Text
