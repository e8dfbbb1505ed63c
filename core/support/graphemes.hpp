#pragma once
// Cutting text at user-perceived characters (extended grapheme clusters), so that a name
// limited to N characters never ends inside a letter with its combining marks or an emoji.

#include <cstddef>
#include <string>
#include <string_view>

namespace sonorvale::Graphemes {

// The first `count` user-perceived characters of `text` (all of it when shorter).
std::string prefix(std::string_view text, std::size_t count);

// The longest prefix of whole user-perceived characters with at most `maxScalars` Unicode
// scalars; when even the first character has more (a letter under hundreds of combining
// marks), its first `maxScalars` scalars. Never ends inside a UTF-8 sequence.
std::string_view prefixOfAtMostScalars(std::string_view text, std::size_t maxScalars);

}  // namespace sonorvale::Graphemes
