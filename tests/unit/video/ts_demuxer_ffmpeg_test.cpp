// The demultiplexer against the transport streams ffmpeg's own multiplexer writes: the frames
// must be the packets ffprobe reads from the same file, however the bytes are cut up.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/support/crypto.hpp"
#include "core/video/ts_demuxer.hpp"
#include "tests/unit/video/ffmpeg_peer.hpp"

namespace sonorvale {
namespace {

using Frame = TSDemuxer::Frame;
using Feeder = std::function<std::vector<Frame>(const Bytes&)>;

void append(std::vector<Frame>& frames, std::vector<Frame> more) {
    for (Frame& frame : more) frames.push_back(std::move(frame));
}

std::vector<Frame> inPieces(const Bytes& stream, const std::function<std::size_t()>& nextSize) {
    TSDemuxer demuxer;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size();) {
        std::size_t size = std::min(nextSize(), stream.size() - at);
        append(frames, demuxer.feed(ByteView(stream).subspan(at, size)));
        at += size;
    }
    return frames;
}

struct FeedMode {
    const char* name;
    Feeder feed;
};

const FeedMode feedModes[] = {
    {"Whole",
     [](const Bytes& s) {
         return TSDemuxer().feed(s);
     }},
    {"PacketPieces",
     [](const Bytes& s) {
         return inPieces(s, [] { return 188; });
     }},
    {"RandomPieces",
     [](const Bytes& s) {
         std::mt19937 random(7);
         std::uniform_int_distribution<std::size_t> size(1, 5000);
         return inPieces(s, [&] { return size(random); });
     }},
    // Truncated packets between whole ones: a fragment that begins with a sync byte lets the
    // packet before it be confirmed, and is itself skipped byte by byte. Fed in one piece, as
    // the last whole packet of each call is trusted without confirmation.
    {"TruncatedPacketsBetweenPackets",
     [](const Bytes& s) {
         std::mt19937 random(11);
         std::uniform_int_distribution<std::size_t> length(1, 120);
         std::uniform_int_distribution<int> value(0, 255);
         Bytes noisy;
         for (std::size_t at = 0; at < s.size(); at += 188) {
             noisy.insert(noisy.end(), s.begin() + static_cast<std::ptrdiff_t>(at),
                          s.begin() + static_cast<std::ptrdiff_t>(at + 188));
             // Not before the final packet: the last whole packet of the input is trusted.
             if (at % (5 * 188) != 0 || at + 2 * 188 >= s.size()) continue;
             std::size_t size = length(random);
             if (s[at + 188 + 188 - size] == 0x47) ++size;  // keep its check byte off a sync byte
             noisy.push_back(0x47);
             for (std::size_t n = 1; n < size; ++n) {
                 int byte = value(random);
                 noisy.push_back(static_cast<std::uint8_t>(byte == 0x47 ? 0x46 : byte));
             }
         }
         return TSDemuxer().feed(noisy);
     }},
};

struct PeerStream {
    const char* name;
    const char* options;
    bool lastStays;  // ffmpeg writes unbounded video PES: the last waits for a next start
};

const PeerStream peerStreams[] = {
    {"UnboundedPES", "-bf 0 -g 30 -f mpegts", true},
    {"BoundedPESWithBFrames", "-bf 2 -g 30 -omit_video_pes_length 0 -f mpegts", false},
};

class DemuxerAgainstFFmpeg : public ::testing::TestWithParam<std::tuple<PeerStream, FeedMode>> {};

TEST_P(DemuxerAgainstFFmpeg, YieldsThePacketsFFprobeReads) {
    const auto& [peer, mode] = GetParam();
    const auto& file = testing::encodedStream(std::string(peer.name) + ".ts", peer.options);
    std::vector<testing::ProbedPacket> packets = testing::probePackets(file);
    ASSERT_GT(packets.size(), 30u);

    std::vector<Frame> frames = mode.feed(testing::readBytes(file));
    EXPECT_EQ(frames.size(), packets.size() - (peer.lastStays ? 1 : 0));
    for (std::size_t i = 0; i < std::min(frames.size(), packets.size()); ++i) {
        const Frame& frame = frames[i];
        const testing::ProbedPacket& packet = packets[i];
        ASSERT_EQ(frame.data.size(), packet.size) << "frame " << i;
        EXPECT_EQ(Crypto::sha256Hex(frame.data), packet.sha256) << "frame " << i;
        ASSERT_TRUE(frame.pts);
        EXPECT_EQ(static_cast<std::int64_t>(*frame.pts), packet.pts) << "frame " << i;
        EXPECT_EQ(static_cast<std::int64_t>(frame.dts.value_or(*frame.pts)), packet.dts)
            << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Peer, DemuxerAgainstFFmpeg,
                         ::testing::Combine(::testing::ValuesIn(peerStreams),
                                            ::testing::ValuesIn(feedModes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace sonorvale
