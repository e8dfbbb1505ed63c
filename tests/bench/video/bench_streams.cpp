/*
 * Turns a generated test picture into transport-stream chunks, and those chunks into the samples a
 * renderer hands to its sink. The encoder writes a file, which is cut into access units, and each
 * unit is muxed into one chunk. Finished streams stay in a map for the life of the process, so
 * later calls with the same shape skip the encoder.
 */
#include "tests/bench/video/bench_streams.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

#include "core/video/h264.hpp"
#include "core/video/ts_muxer.hpp"
#include "student/video/video_renderer.hpp"
#include "tests/bench/video/collecting_sink.hpp"
#include "tests/bench/video/inline_main_queue.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::bench {
namespace {

std::vector<Bytes> accessUnits(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Bytes> units;
    // Without the check for an empty list, a stream whose first NAL is no delimiter would call
    // back() on an empty vector.
    for (ByteView nal : H264::splitAnnexB(stream)) {
        // The encoder starts every access unit with a delimiter.
        if (H264::nalType(nal) == H264::accessUnitDelimiter || units.empty()) units.emplace_back();
        // The start code goes back in front of each NAL, so that isKeyframe can split the unit
        // again.
        units.back().insert(units.back().end(), H264::startCode.begin(), H264::startCode.end());
        units.back().insert(units.back().end(), nal.begin(), nal.end());
    }
    return units;
}

bool isKeyframe(const Bytes& unit) {
    for (ByteView nal : H264::splitAnnexB(unit)) {
        if (H264::nalType(nal) == H264::idrSlice) return true;
    }
    return false;
}

}  // namespace

const BenchStream& benchStream(int width, int height, int fps, int seconds) {
    static std::map<std::tuple<int, int, int, int>, BenchStream> made;
    auto key = std::make_tuple(width, height, fps, seconds);
    if (auto found = made.find(key); found != made.end()) return found->second;

    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::filesystem::path file =
        testing::processScratch() / (size + "-" + std::to_string(fps) + ".h264");
    // accessUnits relies on aud=1 for its cuts. With -bf 0 coding order is display order, so a
    // running index can serve as the time stamp.
    testing::CommandResult result =
        testing::runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
                            ":rate=" + std::to_string(fps) + " -t " + std::to_string(seconds) +
                            " -c:v libx264 -preset veryfast -bf 0 -g " + std::to_string(fps) +
                            " -x264-params aud=1 -pix_fmt yuv420p -f h264 '" + file.string() + "'");
    if (result.exitCode != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", result.output.c_str());
        std::exit(1);
    }

    BenchStream stream{width, height, fps, {}};
    TSMuxer muxer;
    std::uint64_t index = 0;
    for (const Bytes& unit : accessUnits(file)) {
        // Multiplying before dividing keeps rounding from adding up: at 60 fps, frame 3 gets
        // 270000 / 60 = 4500.
        stream.chunks.push_back(muxer.mux(unit, index++ * 90000 / fps, isKeyframe(unit)));
    }
    // Map nodes never move, so references returned earlier stay valid as other shapes are added.
    return made.emplace(key, std::move(stream)).first->second;
}

std::vector<std::shared_ptr<const student::CompressedSample>> samplesOf(const BenchStream& stream) {
    InlineMainQueue main;
    student::VideoRenderer renderer(main);
    auto sink = std::make_shared<CollectingSink>();
    renderer.attach({sink});
    for (const Bytes& chunk : stream.chunks) renderer.feed(chunk);
    // An access-unit delimiter alone ends the last unbounded PES and shows nothing.
    TSMuxer tail;
    renderer.feed(tail.mux(Bytes(H264::aud.begin(), H264::aud.end()), 0, false));
    // Must come before samples is read, or the last ones could be missing.
    renderer.attach({sink});  // returns once the queue has handled everything fed
    return sink->samples;
}

}  // namespace sonorvale::bench
