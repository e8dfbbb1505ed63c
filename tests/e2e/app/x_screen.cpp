/*
 * Looks at an X display from outside and measures what is there. Screen grabs and decoded video
 * frames both become RgbPicture, three bytes per pixel in rows without padding, so the same
 * functions can shrink, compare and save either kind. Pixels are read over a fresh xcb connection,
 * while windows are found and driven through the xwininfo and xdotool commands.
 */
#include "tests/e2e/app/x_screen.hpp"

#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {

// Averages each block of factor × factor pixels, channel by channel. Division rounds down, so a
// 101 × 50 area with factor 4 gives 25 × 12 and the leftover column and rows are ignored. The area
// has to lie inside the picture.
RgbPicture RgbPicture::shrunk(const ScreenRect& area, int factor) const {
    RgbPicture small{area.width / factor, area.height / factor, {}};
    small.pixels.resize(static_cast<std::size_t>(small.width * small.height * 3));
    for (int y = 0; y < small.height; ++y) {
        for (int x = 0; x < small.width; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    for (int dx = 0; dx < factor; ++dx) {
                        const int px = area.x + x * factor + dx;
                        const int py = area.y + y * factor + dy;
                        sum += pixels[static_cast<std::size_t>((py * width + px) * 3 + channel)];
                    }
                }
                small.pixels[static_cast<std::size_t>((y * small.width + x) * 3 + channel)] =
                    static_cast<std::uint8_t>(sum / (factor * factor));
            }
        }
    }
    return small;
}

namespace {

// Returns the fraction of the area's pixels, from 0 to 1, that the test accepts; `counts` gets a
// pointer to the red byte, with green and blue after it. The area has to be non-empty and inside
// the picture.
double share(const RgbPicture& picture, const ScreenRect& area,
             const std::function<bool(const std::uint8_t*)>& counts) {
    int counted = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            if (counts(&picture.pixels[static_cast<std::size_t>((y * picture.width + x) * 3)])) {
                ++counted;
            }
        }
    }
    return static_cast<double>(counted) / (area.width * area.height);
}

}  // namespace

// The limit of 240 leaves room for the small errors of video compression and scaling.
double RgbPicture::whiteShare(const ScreenRect& area) const {
    return share(*this, area,
                 [](const std::uint8_t* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; });
}

// Green and blue must be low as well, so (200, 60, 60) counts but orange (255, 165, 0) and white
// do not.
double RgbPicture::redShare(const ScreenRect& area) const {
    return share(*this, area,
                 [](const std::uint8_t* p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; });
}

// Writes a binary PPM, whose pixel layout is the same as in memory, so the bytes go out unchanged
// after the header.
void RgbPicture::save(const std::filesystem::path& path) const {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << width << " " << height << "\n255\n";
    file.write(reinterpret_cast<const char*>(pixels.data()),
               static_cast<std::streamsize>(pixels.size()));
}

// Peak signal-to-noise ratio in decibels, higher meaning more alike. If every byte differs by 5,
// the mean square is 25 and the result about 34.2. Identical pictures would give infinity and get
// 99 instead; pictures of different byte counts, or empty ones, get 0.
double psnr(const RgbPicture& a, const RgbPicture& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
    double squares = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double difference = double(a.pixels[i]) - double(b.pixels[i]);
        squares += difference * difference;
    }
    const double mean = squares / static_cast<double>(a.pixels.size());
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

std::vector<RgbPicture> videoFrames(const std::filesystem::path& file, int width, int height) {
    TempDir dir;
    const auto raw = dir / "frames.rgb";
    // Raw rgb24 output has no headers or padding, so frames can be told apart by size alone.
    runCommand("ffmpeg -v error -i " + shellQuoted(file) + " -vf scale=" + std::to_string(width) +
               ":" + std::to_string(height) + ":flags=area -f rawvideo -pix_fmt rgb24 " +
               shellQuoted(raw));
    const std::string bytes = readFile(raw);
    const std::size_t size = static_cast<std::size_t>(width * height * 3);
    std::vector<RgbPicture> frames;
    // Each frame takes width × height × 3 bytes, 691200 for 640 × 360. An incomplete frame at the
    // end is dropped, and the check for size 0 keeps the loop from running forever.
    for (std::size_t at = 0; size > 0 && at + size <= bytes.size(); at += size) {
        frames.push_back({width,
                          height,
                          {bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + size)}});
    }
    return frames;
}

XScreen::XScreen(std::string display) : display_(std::move(display)) {}

RgbPicture XScreen::grab() const {
    RgbPicture picture;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(display_.c_str(), nullptr), xcb_disconnect);
    // xcb_connect returns an object even when it fails, so the error is asked for here and the
    // object is still released by xcb_disconnect. Every failure in this function yields the
    // picture without pixels.
    if (xcb_connection_has_error(connection.get())) return picture;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(
            connection.get(),
            xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                          screen->width_in_pixels, screen->height_in_pixels, ~0u),
            nullptr),
        std::free);
    if (!image || image->depth != 24) return picture;
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    // The loop below reads four bytes per pixel without further checks, so the reply must hold
    // that many.
    if (xcb_get_image_data_length(image.get()) < width * height * 4) return picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<std::size_t>(width * height * 3));
    // 24-bit depth comes as 32-bit little-endian pixels: blue, green, red, unused.
    for (int i = 0; i < width * height; ++i) {
        picture.pixels[static_cast<std::size_t>(i * 3)] = data[i * 4 + 2];
        picture.pixels[static_cast<std::size_t>(i * 3 + 1)] = data[i * 4 + 1];
        picture.pixels[static_cast<std::size_t>(i * 3 + 2)] = data[i * 4];
    }
    return picture;
}

// xwininfo writes window names in the locale's character set: UTF-8 here, whatever locale the
// tests run in (none on a fresh machine), so that Chinese titles can be matched.
std::string XScreen::windowTree() const {
    return runCommand("DISPLAY=" + display_ + " LC_ALL=C.UTF-8 xwininfo -root -tree").output;
}

// Finds the first window whose whole title matches. In a line ending "800x600+0+0  +100+50" the
// first offset is relative to the parent and the last to the screen; the last one is used, giving
// x 100, y 50, width 800, height 600.
std::optional<XScreen::Window> XScreen::window(const std::string& title) const {
    std::istringstream lines(windowTree());
    const std::regex entry(
        R"re(^\s*(0x[0-9a-f]+) "(.*)":.*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$)re");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, entry) || match[2] != title) continue;
        Window found{.id = match[1],
                     .geometry = {std::stoi(match[7]), std::stoi(match[8]), std::stoi(match[3]),
                                  std::stoi(match[4])}};
        // The tree also lists windows that are not mapped and does not mark them, so the state
        // takes a second query by id.
        const auto state =
            runCommand("DISPLAY=" + display_ + " LC_ALL=C.UTF-8 xwininfo -id " + found.id);
        found.viewable = state.output.find("Map State: IsViewable") != std::string::npos;
        return found;
    }
    return std::nullopt;
}

// The exit code is dropped, so a caller learns whether the input worked only from what happens on
// the screen.
void XScreen::xdotool(const std::string& arguments) const {
    runCommand("DISPLAY=" + display_ + " xdotool " + arguments);
}

}  // namespace sonorvale::testing
