#pragma once
// Standard base64 with padding (RFC 4648 section 4), as keys and signatures travel on the wire,
// and the URL-safe form without padding used for tokens inside addresses.

#include <optional>
#include <string>
#include <string_view>

#include "core/support/bytes.hpp"

namespace sonorvale::Base64 {

std::string encode(ByteView bytes);

// The URL and file name safe alphabet ("-" and "_" for "+" and "/"), without "=" padding
// (RFC 4648 section 5), so that the text can stand in a query unescaped.
std::string encodeUrlSafeUnpadded(ByteView bytes);

// Strict: the standard alphabet, length a multiple of 4, padding required, no white space.
// Anything else is nullopt.
std::optional<Bytes> decode(std::string_view text);

}  // namespace sonorvale::Base64
