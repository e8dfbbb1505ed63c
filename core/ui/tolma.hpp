#pragma once
// The palette shared by the classroom cards: sRGB values for light and dark appearance, and
// the two fixed blues of the brand gradient. The drawing code turns them into its own colours.

#include <cstdint>

namespace sonorvale::Tolma {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

// A colour that follows the appearance: `dark` is used when the desktop looks dark.
struct DynamicColor {
    Rgb light;
    Rgb dark;

    const Rgb& resolved(bool isDark) const { return isDark ? dark : light; }
};

inline constexpr DynamicColor blue{{11, 99, 199}, {61, 139, 255}};
inline constexpr DynamicColor amber{{214, 128, 0}, {255, 184, 64}};
inline constexpr DynamicColor green{{24, 140, 88}, {64, 200, 130}};
inline constexpr DynamicColor red{{210, 45, 50}, {255, 105, 105}};

// The brand gradient runs from `blueBright` (top leading) to `blueDeep` (bottom trailing) in
// both appearances.
inline constexpr Rgb blueBright{23, 125, 232};
inline constexpr Rgb blueDeep{7, 64, 140};

}  // namespace sonorvale::Tolma
