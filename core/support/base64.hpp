#pragma once
// Standard base64 with padding (RFC 4648 section 4), as keys and signatures travel on the wire.

#include <optional>
#include <string>
#include <string_view>

#include "core/support/bytes.hpp"

namespace sonorvale::Base64 {

std::string encode(ByteView bytes);

// Strict: the standard alphabet, length a multiple of 4, padding required, no white space.
// Anything else is nullopt.
std::optional<Bytes> decode(std::string_view text);

}  // namespace sonorvale::Base64
