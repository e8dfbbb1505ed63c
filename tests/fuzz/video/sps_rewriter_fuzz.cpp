// Rewrites arbitrary bytes as an SPS: no crash, an error or a bounded result that keeps the
// header byte; emulation prevention must round-trip.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/video/sps_rewriter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sonorvale;
    if (size < 2) return 0;
    int fps = static_cast<int>(data[0]) * 256 + data[1] - 1000;
    ByteView sps(data + 2, size - 2);
    auto rewritten = SPSRewriter::rewrite(sps, fps < 1 ? 60 : fps);
    if (rewritten) {
        if (rewritten->empty() != sps.empty()) __builtin_trap();
        if (!sps.empty() && (*rewritten)[0] != sps[0]) __builtin_trap();
        if (rewritten->size() > 2 * sps.size() + 64) __builtin_trap();
    }
    Bytes timed = SPSRewriter::addTiming(sps, fps);
    if (fps < 1 &&
        (timed.size() != sps.size() || !std::equal(timed.begin(), timed.end(), sps.begin()))) {
        __builtin_trap();
    }
    Bytes escaped = SPSRewriter::escape(sps);
    Bytes back = SPSRewriter::unescape(escaped);
    if (back.size() != sps.size() || !std::equal(back.begin(), back.end(), sps.begin()))
        __builtin_trap();
    return 0;
}
