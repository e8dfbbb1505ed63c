#pragma once
// Machine-readable `Note` values of student status reports.

#include <string_view>

namespace sonorvale::StatusNotes {

// The teacher's key is not among the administrator's configured keys.
inline constexpr std::string_view keyMismatch = "KEY_MISMATCH";

}  // namespace sonorvale::StatusNotes
