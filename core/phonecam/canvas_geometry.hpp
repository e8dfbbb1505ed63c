#pragma once
// Sizes and rectangles of the phone-camera canvas: whole pixels for the canvas the page draws
// into, fractional ones for where a camera picture lands inside it.

namespace sonorvale {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

}  // namespace sonorvale
