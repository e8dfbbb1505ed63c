#pragma once
// Streams for the video benchmarks: the moving test picture encoded by the ffmpeg tool, cut
// into access units and multiplexed the way the teacher sends them, one chunk per frame.

#include <memory>
#include <vector>

#include "core/support/bytes.hpp"
#include "student/video/compressed_sample.hpp"

namespace sonorvale::bench {

struct BenchStream {
    int width = 0;
    int height = 0;
    int fps = 0;
    // One transport-stream chunk per access unit, PAT and PMT before key frames, presented
    // at frame index × 90000 / fps (plus the muxer's 100 ms lead).
    std::vector<Bytes> chunks;
};

// `seconds` of the test picture at the given size and rate: libx264, no B-frames, a key
// frame every second. Made once per shape and process.
const BenchStream& benchStream(int width, int height, int fps, int seconds);

// The samples the renderer makes of the stream, in order.
std::vector<std::shared_ptr<const student::CompressedSample>> samplesOf(const BenchStream& stream);

}  // namespace sonorvale::bench
