/*
 * Turns a record of an XKB action into one line of text and back, so that it can pass between
 * processes. The two named constructors copy an interpretation or a key action into plain numbers
 * and bytes; toLine writes these as fields separated by single spaces, and fromLine accepts a line
 * only when its fields parse to their last character. The action travels as its raw memory, so
 * writer and reader must share the same XkbAction layout.
 */
#include "student/platform/removed_escape_action.hpp"

#include <charconv>
#include <cstring>
#include <vector>

namespace sonorvale::student {
namespace {

// Each byte takes exactly two digits, high half first, so 0x0a gives "0a" and parseHexBytes can
// find a byte by its position.
template <std::size_t size>
std::string hexBytes(const std::array<unsigned char, size>& bytes) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

template <typename Number>
std::string numberText(Number number, int base = 10) {
    // A 64-bit value takes at most 20 decimal digits or 16 hexadecimal ones, so the conversion
    // cannot run out of room in these bases; base 2 would need up to 64. No terminator is written,
    // so the length comes from result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, base);
    return std::string(buffer, result.ptr);
}

template <std::size_t size>
bool parseHexBytes(std::string_view text, std::array<unsigned char, size>& bytes) {
    // The length check comes first because the loop reads two characters per byte without looking
    // at the end of the text.
    if (text.size() != 2 * size) return false;
    for (std::size_t i = 0; i < size; ++i) {
        const char* first = text.data() + 2 * i;
        const auto [end, error] = std::from_chars(first, first + 2, bytes[i], 16);
        // from_chars stops quietly at the first character that is no digit: "1g" would read as 1,
        // and only the comparison with the end refuses it.
        if (error != std::errc{} || end != first + 2) return false;
    }
    return true;
}

// Refuses empty text, trailing characters such as "12x", and values that do not fit Number.
template <typename Number>
bool parseNumber(std::string_view text, Number& number, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    return error == std::errc{} && end == text.data() + text.size();
}

// The words between single spaces; two spaces in a row make an empty word.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> result;
    for (std::size_t start = 0;;) {
        const std::size_t space = line.find(' ', start);
        // At the last word `space` is npos, and the huge count is cut to the end of the line. The
        // words are views into `line` and must not outlive its text.
        result.push_back(line.substr(start, space - start));
        if (space == std::string_view::npos) return result;
        start = space + 1;
    }
}

std::array<unsigned char, sizeof(XkbAction)> actionBytes(const XkbAction& action) {
    std::array<unsigned char, sizeof(XkbAction)> bytes;
    std::memcpy(bytes.data(), &action, sizeof action);
    return bytes;
}

}  // namespace

RemovedEscapeAction RemovedEscapeAction::interpretation(unsigned device, unsigned index,
                                                        const XkbSymInterpretRec& original) {
    RemovedEscapeAction removed;
    removed.place = Place::Interpretation;
    removed.device = device;
    removed.index = index;
    removed.symbol = original.sym;
    // originalInterpretation and sameInterpretation read these four back by position, so the order
    // must stay the same in all three.
    removed.matching = {original.flags, original.match, original.mods, original.virtual_mod};
    XkbAction action{};
    action.any = original.act;
    removed.action = actionBytes(action);
    return removed;
}

RemovedEscapeAction RemovedEscapeAction::keyAction(unsigned device, unsigned key, unsigned index,
                                                   KeySym symbol, const XkbAction& original) {
    RemovedEscapeAction removed;
    removed.place = Place::Key;
    removed.device = device;
    removed.key = key;
    removed.index = index;
    removed.symbol = symbol;
    removed.action = actionBytes(original);
    return removed;
}

XkbSymInterpretRec RemovedEscapeAction::originalInterpretation() const {
    XkbSymInterpretRec interpretation{};
    interpretation.sym = symbol;
    interpretation.flags = matching[0];
    interpretation.match = matching[1];
    interpretation.mods = matching[2];
    interpretation.virtual_mod = matching[3];
    interpretation.act = originalAction().any;
    return interpretation;
}

// The action is not compared, because the current entry may no longer hold the one that was
// recorded.
bool RemovedEscapeAction::sameInterpretation(const XkbSymInterpretRec& current) const {
    return current.sym == symbol && current.flags == matching[0] && current.match == matching[1] &&
           current.mods == matching[2] && current.virtual_mod == matching[3];
}

XkbAction RemovedEscapeAction::originalAction() const {
    XkbAction original;
    std::memcpy(&original, action.data(), sizeof original);
    return original;
}

std::string RemovedEscapeAction::toLine() const {
    if (place == Place::Interpretation)
        return "interpretation " + numberText(device) + " " + numberText(index) + " " +
               numberText(symbol, 16) + " " + hexBytes(matching) + " " + hexBytes(action);
    // Device 3, key 9, index 0 and symbol 0xff1b begin the line "key 3 9 0 ff1b ", with the
    // action's bytes after it.
    return "key " + numberText(device) + " " + numberText(key) + " " + numberText(index) + " " +
           numberText(symbol, 16) + " " + hexBytes(action);
}

std::optional<RemovedEscapeAction> RemovedEscapeAction::fromLine(std::string_view line) {
    const auto fields = words(line);
    RemovedEscapeAction removed;
    // Both forms have six words, so the first word decides how the rest is read. A doubled or
    // trailing space adds an empty word and the line is refused.
    if (fields.size() == 6 && fields[0] == "interpretation") {
        removed.place = Place::Interpretation;
        if (parseNumber(fields[1], removed.device) && parseNumber(fields[2], removed.index) &&
            parseNumber(fields[3], removed.symbol, 16) &&
            parseHexBytes(fields[4], removed.matching) && parseHexBytes(fields[5], removed.action))
            return removed;
    } else if (fields.size() == 6 && fields[0] == "key") {
        removed.place = Place::Key;
        if (parseNumber(fields[1], removed.device) && parseNumber(fields[2], removed.key) &&
            parseNumber(fields[3], removed.index) && parseNumber(fields[4], removed.symbol, 16) &&
            parseHexBytes(fields[5], removed.action))
            return removed;
    }
    return std::nullopt;
}

}  // namespace sonorvale::student
