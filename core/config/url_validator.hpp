#pragma once
// Decides whether a web address a teacher pushes may be opened in the student's browser:
// only plain http and https pages on hosts the room's allowed-domain list admits.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/user_error.hpp"

namespace sonorvale::UrlValidator {

// The absolute URL rebuilt from its parsed parts, or the reason for refusal. An allowed list
// with no usable entry stands for the room's default list.
Expected<std::string> validate(std::optional<std::string_view> text,
                               const std::vector<std::string>& allowedDomains);

// For a typed-in teacher address: trimmed; "https://" is put in front unless the text
// already names a scheme with "://"; empty input stays empty.
std::string normalizeTeacherInput(std::string_view text);

}  // namespace sonorvale::UrlValidator
