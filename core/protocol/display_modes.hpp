#pragma once
// How a presentation is shown: full screen with input locked, or in a window beside the
// student's own work.

#include <optional>
#include <string>
#include <string_view>

namespace sonorvale::DisplayModes {

inline constexpr std::string_view fullscreen = "fullscreen";
inline constexpr std::string_view window = "window";

// "window" for "window" in any letter case; "fullscreen" for everything else, absence too.
std::string normalize(std::optional<std::string_view> mode);

}  // namespace sonorvale::DisplayModes
