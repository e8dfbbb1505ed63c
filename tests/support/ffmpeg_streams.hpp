#pragma once
// Streams made by the ffmpeg tool for the decoding tests, ffmpeg's own decode of one of their
// frames as the reference picture, and the comparison of two pictures.

#include <QImage>
#include <filesystem>
#include <string>

#include "core/support/bytes.hpp"

namespace sonorvale::testing {

struct StreamShape {
    int width = 1280;
    int height = 720;
    int frames = 45;
    int keyFrameInterval = 30;
    int startSeconds = 0;  // added to every time stamp, so two streams can be told apart
    // Extra ffmpeg options for the picture's colour (matrix and range), tagged in the stream.
    std::string colour = {};
    // A lavfi filter graph that makes the picture, of the shape's size at 30 fps, instead of
    // the moving test picture.
    std::string picture = {};
};

// An MPEG-TS file of the moving test picture (or the shape's own), H.264 by libx264 without
// B-frames, made once per shape and test process.
const std::filesystem::path& transportStream(const StreamShape& shape);

// Frame `index` (0 = the first, a key frame) of `file` as ffmpeg decodes and converts it.
QImage referencePicture(const std::filesystem::path& file, int index);

// Peak signal-to-noise ratio over the RGB channels, in dB; 0 when the sizes differ.
double psnr(const QImage& a, const QImage& b);

Bytes fileBytes(const std::filesystem::path& file);

}  // namespace sonorvale::testing
