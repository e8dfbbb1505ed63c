#pragma once
// The `Name` values of teacher commands. A command with any other name is ignored.

#include <string_view>

namespace sonorvale::CommandNames {

inline constexpr std::string_view display = "display";
inline constexpr std::string_view shutdown = "shutdown";
inline constexpr std::string_view restart = "restart";
inline constexpr std::string_view openUrl = "open_url";
inline constexpr std::string_view remind = "remind";
inline constexpr std::string_view clearHand = "clear_hand";
inline constexpr std::string_view fileOffer = "file_offer";

}  // namespace sonorvale::CommandNames
