// The multiplexer against ffmpeg's demultiplexer and decoder, with access units cut from an
// ffmpeg-made Annex-B stream.

#include <gtest/gtest.h>

#include "core/support/crypto.hpp"
#include "core/video/mpegts.hpp"
#include "core/video/ts_demuxer.hpp"
#include "core/video/ts_muxer.hpp"
#include "tests/unit/video/ffmpeg_peer.hpp"

namespace sonorvale {
namespace {

struct AccessUnit {
    Bytes data;
    bool keyframe;
};

// The access units of an Annex-B stream as ffprobe delimits them.
std::vector<AccessUnit> accessUnits(const std::filesystem::path& file) {
    // The positions ffprobe reports are byte offsets into this same file, so each unit can be cut
    // straight out of the bytes read here.
    Bytes stream = testing::readBytes(file);
    std::vector<AccessUnit> units;
    for (const auto& packet : testing::probePackets(file)) {
        EXPECT_GE(packet.pos, 0);
        // Stops at the first packet that has no position or reaches past the end of the file,
        // since the iterators below would leave the buffer; the units cut so far are still
        // returned.
        if (packet.pos < 0 || static_cast<std::size_t>(packet.pos) + packet.size > stream.size())
            break;
        auto begin = stream.begin() + packet.pos;
        units.push_back(
            {Bytes(begin, begin + static_cast<std::ptrdiff_t>(packet.size)), packet.keyframe});
    }
    return units;
}

// The stream is encoded, cut and muxed once for the whole suite. The tests share these static
// results and alter only copies of them.
class MuxerAgainstFFmpeg : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        units_ = accessUnits(
            testing::encodedStream("source.h264", "-vf noise=alls=8 -bf 0 -g 30 -f h264"));
        // One muxer takes all the units in order, so its continuity counters run on through the
        // whole stream.
        TSMuxer muxer;
        for (std::size_t i = 0; i < units_.size(); ++i) {
            Bytes packets = muxer.mux(units_[i].data, i * 3000, units_[i].keyframe);
            muxed_.insert(muxed_.end(), packets.begin(), packets.end());
        }
        muxedFile_ = testing::scratchPath("muxed.ts");
        testing::writeBytes(muxedFile_, muxed_);
    }

    static std::vector<AccessUnit> units_;
    static Bytes muxed_;
    static std::filesystem::path muxedFile_;
};

std::vector<AccessUnit> MuxerAgainstFFmpeg::units_;
Bytes MuxerAgainstFFmpeg::muxed_;
std::filesystem::path MuxerAgainstFFmpeg::muxedFile_;

TEST_F(MuxerAgainstFFmpeg, FFprobeReadsEveryAccessUnitWithItsPTSAndNoContinuityError) {
    ASSERT_GT(units_.size(), 30u);
    bool anyUnbounded = false;
    // PES_packet_length also counts 8 header bytes: 65527 bytes give 65535, the largest 16-bit
    // value, so from 65528 on the PES has to be unbounded.
    for (const auto& unit : units_) anyUnbounded |= unit.data.size() >= 65528;
    EXPECT_TRUE(anyUnbounded) << "key frames should exercise unbounded PES packets";

    std::string log;
    auto packets = testing::probePackets(muxedFile_, &log, "debug");
    ASSERT_EQ(packets.size(), units_.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // The muxer presents a unit 9000 ticks after its clock value: unit 2 goes in at 6000 and
        // must come out at 15000.
        EXPECT_EQ(packets[i].pts, static_cast<std::int64_t>(i * 3000 + 9000)) << i;
        EXPECT_EQ(packets[i].sha256, Crypto::sha256Hex(units_[i].data)) << i;
        EXPECT_EQ(packets[i].keyframe, units_[i].keyframe) << i;
    }
    EXPECT_EQ(log.find("Continuity check failed"), std::string::npos);
}

// Shows that the log search in the test above can fail at all: a wrong counter does produce this
// message at the debug level.
TEST_F(MuxerAgainstFFmpeg, FFprobeWouldReportABrokenCounter) {
    Bytes broken = muxed_;
    std::size_t packet = 40 * 188;
    // Only the low four bits hold the counter, so 14 becomes 3 while the upper bits of the byte
    // stay as they were.
    broken[packet + 3] =
        static_cast<std::uint8_t>((broken[packet + 3] & 0xF0) | ((broken[packet + 3] + 5) & 0x0F));
    auto file = testing::scratchPath("broken.ts");
    testing::writeBytes(file, broken);
    std::string log;
    testing::probePackets(file, &log, "debug");
    EXPECT_NE(log.find("Continuity check failed"), std::string::npos);
}

TEST_F(MuxerAgainstFFmpeg, FFmpegDecodesTheStreamWithoutErrors) {
    std::string output;
    // At this log level only errors are printed, so the output must stay empty; the null format
    // decodes the pictures and throws them away.
    EXPECT_EQ(testing::run("ffmpeg -nostdin -v error -i '" + muxedFile_.string() + "' -f null -",
                           &output),
              0);
    EXPECT_EQ(output, "");
}

TEST_F(MuxerAgainstFFmpeg, DemuxerRoundTripsTheStreamWithFillerAfterKeyframes) {
    TSMuxer muxer;
    TSDemuxer demuxer;
    std::vector<Bytes> received;
    std::size_t fillers = 0;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        Bytes packets = muxer.mux(units_[i].data, i * 3000, units_[i].keyframe);
        if (units_[i].keyframe) {
            // The filler starts a new PES within the same feed, which ends an unbounded key frame
            // before it.
            Bytes filler = MPEGTS::fillerAfter(packets, MPEGTS::videoPID);
            packets.insert(packets.end(), filler.begin(), filler.end());
        }
        for (auto& frame : demuxer.feed(packets)) {
            // Byte 4 follows a four-byte start code; its low five bits are the NAL unit type, and
            // 12 is filler data.
            bool isFiller = frame.data.size() > 4 && (frame.data[4] & 0x1F) == 12;
            if (isFiller) {
                ++fillers;
            } else {
                received.push_back(std::move(frame.data));
            }
        }
    }
    std::size_t keyframes = 0;
    for (const auto& unit : units_) keyframes += unit.keyframe;
    EXPECT_EQ(fillers, keyframes);
    // An unbounded PES comes out only when another one starts, so a last unit of this size is
    // still held by the demuxer.
    bool lastStays = units_.back().data.size() >= 65528;
    ASSERT_EQ(received.size(), units_.size() - (lastStays ? 1 : 0));
    for (std::size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i], units_[i].data) << i;
}

}  // namespace
}  // namespace sonorvale
