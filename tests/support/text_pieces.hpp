#pragma once
// Texts that tests build from pieces: a piece repeated, ASCII letters in capitals.

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace sonorvale::testing {

inline std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

inline std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace sonorvale::testing
