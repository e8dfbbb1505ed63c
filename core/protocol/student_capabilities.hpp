#pragma once
// What the student announces in `HelloMessage.Capabilities`: the features a teacher may use
// with it, in the order the teacher expects.

#include <string>
#include <string_view>
#include <vector>

namespace sonorvale::StudentCapabilities {

inline constexpr std::string_view window = "window";
inline constexpr std::string_view status = "status";
inline constexpr std::string_view url = "url";
inline constexpr std::string_view remind = "remind";
inline constexpr std::string_view hand = "hand";
inline constexpr std::string_view file = "file";
inline constexpr std::string_view update = "update";
// Only for administrator-configured teacher keys with power commands allowed.
inline constexpr std::string_view managedPower = "managed-power";

// The seven features every student offers, and "managed-power" last when `withManagedPower`.
std::vector<std::string> announced(bool withManagedPower);

}  // namespace sonorvale::StudentCapabilities
