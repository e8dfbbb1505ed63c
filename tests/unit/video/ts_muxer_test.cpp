/*
 * Checks the packets the muxer writes byte by byte, without ffmpeg. Made-up access units go
 * through mux, and packetAt and pidOf pick the result apart; some tests also feed it to a demuxer
 * and compare what comes back. On a key frame the PAT and PMT come first, so video starts at
 * packet 2, otherwise at packet 0. Each test makes its own muxer, because the continuity counters
 * carry over from one call to the next.
 */
#include "core/video/ts_muxer.hpp"

#include <gtest/gtest.h>

#include "core/video/mpegts.hpp"
#include "core/video/ts_demuxer.hpp"
#include "tests/unit/video/ts_packets.hpp"

namespace sonorvale {
namespace {

using testing::pattern;

constexpr std::size_t packetSize = 188;

// A PID has 13 bits: the low five of byte 1, below the flag bits, and all of byte 2. Bytes 0x41
// 0x00 give 0x100.
std::uint16_t pidOf(const std::uint8_t* packet) {
    return ((packet[1] & 0x1F) << 8) | packet[2];
}
// The view borrows from the stream, which has to outlive it.
ByteView packetAt(const Bytes& stream, std::size_t index) {
    return ByteView(stream).subspan(index * packetSize, packetSize);
}

struct LayoutCase {
    const char* name;
    std::size_t accessUnit;
    bool keyframe;
    std::size_t packets;       // video packets
    // The value of the length byte itself, so 0 means an adaptation field of that single byte,
    // which differs from no field at all.
    int lastAdaptationLength;  // of the last video packet; -1 for none
};

class MuxerLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MuxerLayout, FillsEveryPacketToExactly188Bytes) {
    const LayoutCase& c = GetParam();
    TSMuxer muxer;
    Bytes au = pattern(c.accessUnit);
    Bytes out = muxer.mux(au, 90000, c.keyframe);
    std::size_t psi = c.keyframe ? 2 : 0;
    ASSERT_EQ(out.size(), (psi + c.packets) * packetSize);
    for (std::size_t i = 0; i < psi + c.packets; ++i) {
        ByteView packet = packetAt(out, i);
        EXPECT_EQ(packet[0], 0x47);
        EXPECT_EQ(pidOf(packet.data()), i < psi ? (i == 0 ? 0 : 0x1000) : 0x100);
        // These two bits are 1 for payload only and 3 for an adaptation field followed by payload.
        unsigned control = (packet[3] >> 4) & 3;
        if (control == 3) {
            // The 4 header bytes, the length byte and 183 more make up 188; a larger length would
            // run into the next packet.
            EXPECT_LE(packet[4], 183) << "packet " << i;
        }
    }
    ByteView last = packetAt(out, psi + c.packets - 1);
    bool hasAdaptation = ((last[3] >> 4) & 3) == 3;
    EXPECT_EQ(hasAdaptation ? last[4] : -1, c.lastAdaptationLength);

    TSDemuxer demuxer;
    auto frames = demuxer.feed(out);
    ASSERT_EQ(frames.size(), c.accessUnit < 65528 ? 1u : 0u);  // unbounded waits
    if (!frames.empty()) {
        EXPECT_EQ(frames[0].data, au);
    }
}

// The first video packet has 188 - 4 - 1 - 7 = 176 bytes for the PES, whose header takes 14, which
// leaves 162 for the access unit. In the largest case 65527 + 14 - 176 = 65365 bytes remain: 355
// full packets and 45 bytes, so 357 packets in all, the last with an adaptation length of 184 - 45
// - 1 = 138.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, MuxerLayout,
    ::testing::Values(
        // 15-byte PES padded inside the PCR's adaptation field: 7 + 161 stuffing bytes.
        LayoutCase{"OneByte", 1, false, 1, 7 + 161},
        LayoutCase{"OneByteKeyframe", 1, true, 1, 7 + 161},
        LayoutCase{"FirstPacketExactlyFull", 162, false, 1, 7},
        LayoutCase{"PESOf176Plus2x184EndsWithoutStuffing", 162 + 2 * 184, false, 3, -1},
        LayoutCase{"OneByteGapIsAnEmptyAdaptationField", 162 + 184 + 183, false, 3, 0},
        LayoutCase{"TwoByteGap", 162 + 184 + 182, false, 3, 1},
        LayoutCase{"LargestBoundedPES", 65527, true, 357, 138}),
    [](const auto& info) { return std::string(info.param.name); });

struct LengthCase {
    const char* name;
    std::size_t accessUnit;
    std::uint16_t pesLength;
};

class MuxerPESLength : public ::testing::TestWithParam<LengthCase> {};

// The 8 are the three header bytes after the length field and the five of the PTS. 65527 + 8 just
// fits 16 bits; one byte more does not, and 0 marks the PES as unbounded.
TEST_P(MuxerPESLength, IsTheAccessUnitPlus8OrZeroWhenItDoesNotFit) {
    TSMuxer muxer;
    Bytes out = muxer.mux(Bytes(GetParam().accessUnit, 0x55), 0, false);
    ByteView first = packetAt(out, 0);
    // Skips the 4 header bytes, the length byte and the field it measures. The first video packet
    // has this field on every unit, as it carries the PCR.
    ByteView pes = first.subspan(5 + first[4]);  // after the adaptation field
    ASSERT_EQ(pes[0], 0x00);
    ASSERT_EQ(pes[2], 0x01);
    EXPECT_EQ(pes[3], 0xE0);
    EXPECT_EQ((pes[4] << 8) | pes[5], GetParam().pesLength);
}

INSTANTIATE_TEST_SUITE_P(Boundary, MuxerPESLength,
                         ::testing::Values(LengthCase{"Size65527", 65527, 65535},
                                           LengthCase{"Size65528", 65528, 0},
                                           LengthCase{"Size100", 100, 108}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TSMuxer, WritesPCRAndAPTS100msAhead) {
    TSMuxer muxer;
    // Bit 32 is set, so a time stamp cut to 32 bits anywhere would show.
    std::uint64_t pts = 0x1ABCDEF01;  // 33 bits
    Bytes out = muxer.mux(pattern(10), pts, true);
    ByteView video = packetAt(out, 2);
    EXPECT_EQ(video[5], 0x50);  // random access + PCR
    // The 33-bit base fills bytes 6 to 9 and the top bit of byte 10. The first term is widened
    // because a byte shifted by 25 can overflow an int.
    std::uint64_t base = (std::uint64_t{video[6]} << 25) | (video[7] << 17) | (video[8] << 9) |
                         (video[9] << 1) | (video[10] >> 7);
    EXPECT_EQ(base, pts);
    // Six reserved bits set and a PCR extension of 0, whose low eight bits are the next byte.
    EXPECT_EQ(video[10] & 0x7F, 0x7E);
    EXPECT_EQ(video[11], 0x00);
    ByteView pes = video.subspan(4 + 1 + video[4]);
    EXPECT_EQ(pes[7], 0x80);
    EXPECT_EQ(pes[8], 0x05);
    EXPECT_EQ(pes[9] >> 4, 2);
    // 9000 ticks of the 90 kHz clock are 100 ms.
    EXPECT_EQ(TSDemuxer::readTS(pes.data(), 9), pts + 9000);
    EXPECT_EQ(muxer.mux(pattern(10), pts, false)[5], 0x10);  // PCR only
}

TEST(TSMuxer, CountersWrapPerPIDAndPSICountsOnlyOnKeyframes) {
    TSMuxer muxer;
    std::vector<unsigned> videoCounters;
    std::vector<unsigned> patCounters;
    for (int i = 0; i < 20; ++i) {
        // Of 200 bytes 162 fit the first packet and 38 go into a second, so 20 units give 40
        // counters. Key frames at 0, 8 and 16 give three PATs.
        Bytes out = muxer.mux(pattern(200), i * 3000, i % 8 == 0);  // two video packets each
        for (std::size_t p = 0; p < out.size() / packetSize; ++p) {
            ByteView packet = packetAt(out, p);
            if (pidOf(packet.data()) == 0x100) videoCounters.push_back(packet[3] & 0x0F);
            if (pidOf(packet.data()) == 0) patCounters.push_back(packet[3] & 0x0F);
        }
    }
    ASSERT_EQ(videoCounters.size(), 40u);
    for (std::size_t i = 0; i < videoCounters.size(); ++i) EXPECT_EQ(videoCounters[i], i % 16);
    EXPECT_EQ(patCounters, (std::vector<unsigned>{0, 1, 2}));
    // Calling psi directly advances the same PAT counter that key frames use, so it follows on
    // from 2.
    EXPECT_EQ(packetAt(muxer.psi(), 0)[3] & 0x0F, 3u);
}

TEST(TSMuxer, PSIIsTheFixedPATAndPMTWithValidCRCs) {
    TSMuxer muxer;
    Bytes psi = muxer.psi();
    ASSERT_EQ(psi.size(), 2 * packetSize);
    for (std::size_t i = 0; i < 2; ++i) {
        ByteView packet = packetAt(psi, i);
        EXPECT_EQ(packet[1] & 0x40, 0x40);
        EXPECT_EQ(packet[4], 0x00);  // pointer_field
        // The length counts what follows it, CRC included; the three bytes up to and including it
        // come on top. The PMT states 0x12 = 18, so it takes 21 bytes, 17 of them before the CRC.
        std::size_t sectionLength = ((packet[6] & 0x0F) << 8) | packet[7];
        // The CRC over a section and its own CRC is zero.
        EXPECT_EQ(MPEGTS::crc32(packet.subspan(5, 3 + sectionLength)), 0u);
        EXPECT_EQ(packet[5 + 3 + sectionLength], 0xFF);
    }
    EXPECT_EQ(pidOf(packetAt(psi, 1).data()), 0x1000);
    Bytes pmt(packetAt(psi, 1).begin() + 5, packetAt(psi, 1).begin() + 5 + 17);
    EXPECT_EQ(pmt, (Bytes{0x02, 0xB0, 0x12, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00,
                          0x1B, 0xE1, 0x00, 0xF0, 0x00}));
}

TEST(TSMuxer, DemuxerRoundTripsAccessUnitsWithFillerAfterKeyframes) {
    TSMuxer muxer;
    TSDemuxer demuxer;
    std::vector<TSDemuxer::Frame> frames;
    std::vector<Bytes> units;
    for (std::size_t i = 0; i < 12; ++i) {
        bool key = i % 4 == 0;
        // Unit 4 is a key frame too long for a bounded PES, so it comes out only when the filler
        // after it is fed.
        Bytes au = pattern(i == 4 ? 70000 : 300 + i * 977, static_cast<std::uint8_t>(0x50 + i));
        units.push_back(au);
        Bytes out = muxer.mux(au, i * 1500, key);
        for (auto& f : demuxer.feed(out)) frames.push_back(std::move(f));
        if (key) {
            Bytes filler = MPEGTS::fillerAfter(out, MPEGTS::videoPID);
            // 192 packets of 188 bytes. As 192 is a multiple of 16, a counter that runs through
            // them ends where it began.
            ASSERT_EQ(filler.size(), 36096u);
            for (auto& f : demuxer.feed(filler)) frames.push_back(std::move(f));
        }
    }
    // Every access unit in order, each key frame followed by its filler NAL unit.
    std::size_t next = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        ASSERT_LT(next, frames.size());
        EXPECT_EQ(frames[next].data, units[i]) << "access unit " << i;
        EXPECT_EQ(frames[next].pts, i * 1500 + 9000);
        ++next;
        if (i % 4 == 0) {
            ASSERT_LT(next, frames.size());
            const Bytes& filler = frames[next++].data;
            // 192 payloads of 184 bytes, less a 9-byte PES header that has no time stamp.
            ASSERT_EQ(filler.size(), 35328u - 9);
            EXPECT_EQ(Bytes(filler.begin(), filler.begin() + 5), (Bytes{0, 0, 0, 1, 0x0C}));
            EXPECT_EQ(filler.back(), 0x80);
            EXPECT_FALSE(frames[next - 1].pts);
        }
    }
    EXPECT_EQ(next, frames.size());
}

}  // namespace
}  // namespace sonorvale
