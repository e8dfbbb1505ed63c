#pragma once
// One escape action the key guardian took off a keyboard device: where it was and what it
// was, as one line of text, so that another process can take it over and put it back.

#include <X11/XKBlib.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace sonorvale::student {

struct RemovedEscapeAction {
    enum class Place { Interpretation, Key };

    Place place = Place::Interpretation;
    unsigned device = 0;  // the input device's id
    // Interpretation: its index in the compatibility map. Key: the action's index among the
    // key's actions, which is also the index of the symbol it belongs to.
    unsigned index = 0;
    unsigned key = 0;  // Key: the key code
    // Interpretation: the symbol it interprets. Key: the key's symbol at `index`. Either must
    // still be in place for the action to be put back.
    KeySym symbol = 0;
    // Interpretation: the rest of what it matches (flags, match operator, modifiers, the
    // virtual modifier); zero for a key.
    std::array<unsigned char, 4> matching{};
    std::array<unsigned char, sizeof(XkbAction)> action{};

    static RemovedEscapeAction interpretation(unsigned device, unsigned index,
                                              const XkbSymInterpretRec& original);
    static RemovedEscapeAction keyAction(unsigned device, unsigned key, unsigned index,
                                         KeySym symbol, const XkbAction& original);

    // The interpretation this record describes (its action included).
    XkbSymInterpretRec originalInterpretation() const;
    // Whether `current` is the interpretation this record removed the action from.
    bool sameInterpretation(const XkbSymInterpretRec& current) const;
    XkbAction originalAction() const;

    // "interpretation DEVICE INDEX SYMBOL MATCHING ACTION" or "key DEVICE KEY INDEX SYMBOL
    // ACTION"; numbers in decimal, the symbol and the bytes in hexadecimal.
    std::string toLine() const;
    // Nothing for a line that is not one of the two forms.
    static std::optional<RemovedEscapeAction> fromLine(std::string_view line);

    bool operator==(const RemovedEscapeAction&) const = default;
};

}  // namespace sonorvale::student
