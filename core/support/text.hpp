#pragma once
// Unicode text rules shared by the configuration, the profile and everything received from
// a teacher: trimming, dropping control and format characters, counting characters.

#include <cstddef>
#include <limits>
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

// Where a text is shown: on one line (the status line, its tooltip, a terminal, the journal)
// or on several (a reminder card).
enum class Lines { one, several };

// The length a status line is cut to, in Unicode scalars, the "…" included.
inline constexpr std::size_t statusLineLength = 200;

// A text that came from the network, made safe to show or print: control characters
// (category Cc) and the bidirectional embeddings, overrides and isolates (U+202A–U+202E,
// U+2066–U+2069) are removed, so that neither terminal escapes nor reversed reading order
// get through; malformed UTF-8 becomes U+FFFD. With Lines::several line feeds stay (and
// carriage returns go); on one line every run of line breaks and tabs becomes one space. A text
// longer than `maxScalars` scalars is cut at a user-perceived character and ends in "…", within
// `maxScalars` in all.
std::string cleanForDisplay(std::string_view text, Lines lines,
                            std::size_t maxScalars = std::numeric_limits<std::size_t>::max());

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
