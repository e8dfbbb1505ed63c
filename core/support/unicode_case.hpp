#pragma once
// Full Unicode lower-casing of UTF-8 text (not only A–Z), so that host names and file
// extensions written in any script compare the same way whatever case they were typed in.

#include <string>
#include <string_view>

namespace sonorvale::UnicodeCase {

// The text in lower case under the root locale; malformed UTF-8 bytes become U+FFFD.
std::string lowercased(std::string_view text);

}  // namespace sonorvale::UnicodeCase
