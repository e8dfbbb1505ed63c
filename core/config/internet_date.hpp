#pragma once
// ISO 8601 internet date-times with whole seconds, as stored files carry them
// ("2025-03-01T08:00:00Z"); written in UTC, read with "Z" or a "+hh:mm" offset.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sonorvale::InternetDate {

using Seconds = std::chrono::sys_seconds;

// nullopt for anything else, including fractional seconds and impossible dates.
std::optional<Seconds> parse(std::string_view text);

std::string format(Seconds time);

}  // namespace sonorvale::InternetDate
