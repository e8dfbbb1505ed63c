// Feeds arbitrary bytes to the demultiplexer in pieces whose sizes come from the input, with
// a reset now and then; frames must stay within the input and the PES size limit.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/video/ts_demuxer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using sonorvale::TSDemuxer;
    TSDemuxer demuxer;
    std::size_t fed = 0;
    std::size_t produced = 0;
    std::size_t at = 0;
    while (at < size) {
        std::uint8_t control = data[at++];
        if (control == 0xFF) {
            demuxer.reset();
            fed = produced = 0;
            continue;
        }
        std::size_t piece = std::min<std::size_t>(size - at, 1 + control * 8);
        for (const TSDemuxer::Frame& frame : demuxer.feed({data + at, piece})) {
            produced += frame.data.size();
            if (frame.data.empty() || frame.data.size() > TSDemuxer::maxPESSize) __builtin_trap();
            if (frame.pts && *frame.pts >= (std::uint64_t{1} << 33)) __builtin_trap();
        }
        fed += piece;
        at += piece;
        if (produced > fed) __builtin_trap();  // payload is never invented
    }
    return 0;
}
