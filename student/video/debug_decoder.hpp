#pragma once
// The renderer's own check on the stream: decodes every sample it hands out, counts the
// samples that yield no picture, and can save the last picture as a PNG file.

#include <memory>
#include <optional>
#include <string>

#include "student/video/compressed_sample.hpp"
#include "student/video/h264_decoder.hpp"
#include "student/video/picture_converter.hpp"

namespace sonorvale::student {

// Not thread-safe: lives on the renderer's queue.
class DebugDecoder {
  public:
    // Decodes one sample synchronously, opening a decoder for a format it has not seen last.
    void decode(const CompressedSample& sample);

    // Writes the last decoded picture to `path` as PNG; false when there is none or the file
    // could not be written.
    bool saveLastPicture(const std::string& path);

    // Samples that failed to decode or produced no picture.
    int errors() const { return errors_; }

  private:
    std::optional<H264Decoder> session_;
    AVFramePtr lastDecoded_;
    PictureConverter converter_;
    int errors_ = 0;
};

}  // namespace sonorvale::student
