#pragma once
// The program's protocol identity: the protocol version it speaks (and the lowest it accepts
// from a teacher) and the application version it announces and compares updates against.

#include <cstdint>
#include <string_view>

namespace sonorvale::ProtocolInfo {

inline constexpr std::int64_t version = 3;

// Set by the build from the project version.
inline constexpr std::string_view appVersion = SONORVALE_VERSION;

}  // namespace sonorvale::ProtocolInfo
