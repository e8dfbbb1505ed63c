#pragma once
// Where the cards place themselves: the available geometry of the primary screen (the screen
// minus panels), asked anew for every placement so screen changes are followed.

#include <QRect>
#include <functional>
#include <optional>

namespace sonorvale::student {

// Tests replace the provider to place cards on a screen of their choosing.
using ScreenAreaProvider = std::function<std::optional<QRect>()>;

namespace ScreenArea {

// The primary screen's available geometry; nullopt when there is no screen.
std::optional<QRect> primaryAvailable();

// The area used when there is no screen at all: 1440 × 900 at (0, 0).
inline constexpr QRect fallback{0, 0, 1440, 900};

}  // namespace ScreenArea
}  // namespace sonorvale::student
