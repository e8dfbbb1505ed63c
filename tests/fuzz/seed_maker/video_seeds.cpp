// Seeds for the video targets: a real transport stream in the demultiplexer target's
// control-byte pieces, whole access units for the splitter, and the stream's SPS.
#include <algorithm>

#include "core/video/h264.hpp"
#include "core/video/ts_muxer.hpp"
#include "tests/fuzz/seed_maker/access_units.hpp"
#include "tests/fuzz/seed_maker/seed_folder.hpp"
#include "tests/fuzz/seed_maker/seed_sets.hpp"

namespace sonorvale::fuzzseeds {

namespace {

// The demultiplexer target reads a control byte, then 1 + 8 * control bytes of stream
// (0xFF resets instead); `control` picks the piece size.
Bytes inControlPieces(ByteView transport, std::uint8_t control) {
    Bytes input;
    const std::size_t piece = 1 + std::size_t{control} * 8;
    while (!transport.empty()) {
        const std::size_t take = std::min(piece, transport.size());
        input.push_back(control);
        input.insert(input.end(), transport.begin(), transport.begin() + take);
        transport = transport.subspan(take);
    }
    return input;
}

}  // namespace

void writeVideoSeeds(const Sources& sources) {
    const std::vector<Bytes> units = accessUnitsOf(sources.annexB);
    TSMuxer muxer;
    Bytes transport = muxer.psi();
    std::uint64_t pts = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(units.size(), 4); ++i) {
        Bytes packets = muxer.mux(units[i], pts, i == 0);
        transport.insert(transport.end(), packets.begin(), packets.end());
        pts += 1500;
    }
    SeedFolder demuxer(sources.fuzzRoot, "video", "ts_demuxer_fuzz");
    demuxer.write("stream_large_pieces", inControlPieces(transport, 0xFE));
    demuxer.write(
        "stream_packet_pieces",
        inControlPieces(
            ByteView(transport).first(std::min<std::size_t>(transport.size(), 188 * 40)), 23));

    SeedFolder splitter(sources.fuzzRoot, "video", "h264_split_fuzz");
    splitter.write("key_frame", units.front());
    if (units.size() > 1) splitter.write("inter_frame", units[1]);
    // The first byte picks the length size (byte % 6); 4 is the size samples use.
    std::vector<ByteView> nals = H264::splitAnnexB(units.front());
    Bytes prefixed{4};
    Bytes sample = H264::toLengthPrefixed(nals);
    prefixed.insert(prefixed.end(), sample.begin(), sample.end());
    splitter.write("key_frame_length_prefixed", prefixed);

    SeedFolder rewriter(sources.fuzzRoot, "video", "sps_rewriter_fuzz");
    for (ByteView nal : nals) {
        if (H264::nalType(nal) != H264::sps) continue;
        // Two bytes of frame rate (value - 1000), then the unit.
        for (auto [name, fps] : {std::pair{"sps_60fps", 1060}, std::pair{"sps_30fps", 1030}}) {
            Bytes input{static_cast<std::uint8_t>(fps >> 8), static_cast<std::uint8_t>(fps & 0xFF)};
            input.insert(input.end(), nal.begin(), nal.end());
            rewriter.write(name, input);
        }
    }
}

}  // namespace sonorvale::fuzzseeds
