#pragma once
// Lowercase hexadecimal text of bytes, and its strict inverse.

#include <optional>
#include <string>
#include <string_view>

#include "core/support/bytes.hpp"

namespace sonorvale::Hex {

std::string encode(ByteView bytes);

// Accepts upper- and lowercase digits; nullopt for odd lengths or other characters.
std::optional<Bytes> decode(std::string_view text);

}  // namespace sonorvale::Hex
