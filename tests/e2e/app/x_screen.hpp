#pragma once
// What a person sees on an X screen, read from outside the program under test: screenshots
// of the root window, how far a part of one matches a video, and the top-level windows.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sonorvale::testing {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One RGB picture, 3 bytes a pixel, rows top first.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    // The picture of `area` shrunk by `factor` in each direction, each pixel the mean of
    // its block.
    RgbPicture shrunk(const ScreenRect& area, int factor) const;
    // The share of the pixels of `area` that are white, or of a strong red (as in an error
    // hint).
    double whiteShare(const ScreenRect& area) const;
    double redShare(const ScreenRect& area) const;
    // Writes a binary PPM (for looking at a failure).
    void save(const std::filesystem::path& path) const;
};

// Peak signal-to-noise ratio in dB of two pictures of the same size (99 when equal).
double psnr(const RgbPicture& a, const RgbPicture& b);

// The frames of an H.264 file, decoded and scaled to `width`×`height` by ffmpeg.
std::vector<RgbPicture> videoFrames(const std::filesystem::path& file, int width, int height);

class XScreen {
  public:
    explicit XScreen(std::string display);
    // The whole root window as it is now; empty when the server cannot be read.
    RgbPicture grab() const;

    struct Window {
        std::string id;
        ScreenRect geometry;
        bool viewable = false;
    };
    // `xwininfo -root -tree` as it prints it.
    std::string windowTree() const;
    // The first top-level window with this title, from `xwininfo -root -tree`.
    std::optional<Window> window(const std::string& title) const;
    // Runs xdotool with these arguments on this screen.
    void xdotool(const std::string& arguments) const;

  private:
    std::string display_;
};

}  // namespace sonorvale::testing
