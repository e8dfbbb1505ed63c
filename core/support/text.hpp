#pragma once
// Unicode text rules shared by the configuration, the profile and everything received from
// a teacher: trimming, dropping control and format characters, counting characters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sonorvale::Text {

// Trims spaces and line breaks (the Unicode White_Space property) from both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);

// Trims spaces and tabs only (Unicode space separators and U+0009; not line breaks).
std::string trimSpacesAndTabs(std::string_view text);

// The cleaning rule for short texts from users, files and the network: trim spaces and line
// breaks, drop every Cc and Cf scalar, keep at most `maxScalars` scalars, trim again.
// Absent text gives the empty string.
std::string clean(std::optional<std::string_view> text, std::size_t maxScalars);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);

// Unicode scalars.
std::size_t scalarCount(std::string_view text);

// True when the text contains a scalar of general category Cc or Cf.
bool containsControlOrFormat(std::string_view text);

bool isValidUtf8(std::string_view text);

// The longest prefix of whole UTF-8 characters that is at most `maxBytes` bytes long.
std::string_view utf8PrefixOfAtMost(std::string_view text, std::size_t maxBytes);

std::string asciiLowercased(std::string_view text);

}  // namespace sonorvale::Text
