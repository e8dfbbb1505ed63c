/*
 * Checks the transport stream checksum and the filler packets appended after muxed video. The
 * filler tests take real muxer output, append nothing to it, and compare the filler's headers and
 * counters with the last packet of the chosen PID. Muxing goes on afterwards to show that the
 * counters still fit.
 */
#include "core/video/mpegts.hpp"

#include <gtest/gtest.h>

#include "core/video/ts_muxer.hpp"
#include "tests/unit/video/ts_packets.hpp"

namespace sonorvale {
namespace {

TEST(MPEGTS, Crc32IsTheMpeg2Variant) {
    EXPECT_EQ(MPEGTS::crc32(asBytes("123456789")), 0x0376E6E7u);  // the catalogue check value
    // No bytes leave the start value as it is, so there is no final inversion; entry 1 of the
    // table is the polynomial itself.
    EXPECT_EQ(MPEGTS::crc32({}), 0xFFFFFFFFu);
    EXPECT_EQ(MPEGTS::crcTable()[1], 0x04C11DB7u);
}

TEST(MPEGTS, FillerContinuesTheLastCounterOfThePID) {
    TSMuxer muxer;
    muxer.mux(Bytes(2000, 0x55), 0, false);  // 11 packets: counters 0 to 10
    Bytes keyframe = muxer.mux(Bytes(100, 0x55), 3000, true);
    unsigned last = keyframe[keyframe.size() - 188 + 3] & 0x0F;
    ASSERT_EQ(last, 11u);
    Bytes filler = MPEGTS::fillerAfter(keyframe, MPEGTS::videoPID);
    ASSERT_EQ(filler.size(), 192u * 188);
    for (std::size_t j = 0; j < 192; ++j) {
        const std::uint8_t* packet = filler.data() + j * 188;
        EXPECT_EQ(packet[0], 0x47);
        // 0x40 marks the start of a payload and belongs on the first packet only; the low bits
        // 0x01 with the 0x00 after them are PID 0x0100.
        EXPECT_EQ(packet[1], j == 0 ? 0x41 : 0x01);
        EXPECT_EQ(packet[2], 0x00);
        EXPECT_EQ(packet[3], 0x10 | ((last + 1 + j) & 0x0F)) << j;
    }
    // The PES length 0x89FA is 35322: 192 packets of 184 payload bytes, less the 6 bytes up to and
    // including the length field. No time stamp follows, and the payload opens with a start code
    // and a unit of type 12, filler data.
    EXPECT_EQ(Bytes(filler.begin() + 4, filler.begin() + 18),
              (Bytes{0x00, 0x00, 0x01, 0xE0, 0x89, 0xFA, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                     0x0C}));
    EXPECT_EQ(filler.back(), 0x80);
    // 192 is a multiple of 16: the muxer's next packet follows the filler without a gap.
    Bytes next = muxer.mux(Bytes(10, 0x55), 6000, false);
    // The muxer knows nothing of the filler and goes on with 12; the filler's last counter is (11
    // + 192) & 15 = 11, so 12 is next.
    EXPECT_EQ(next[3] & 0x0F, (last + 1 + 192) & 0x0F);
}

TEST(MPEGTS, FillerNeedsAPacketOfThePID) {
    TSMuxer muxer;
    Bytes psiOnly = muxer.psi();
    EXPECT_TRUE(MPEGTS::fillerAfter(psiOnly, MPEGTS::videoPID).empty());
    // One byte short of a packet: read as a header, these bytes would carry PID 0x0747, so only
    // the length check keeps the result empty.
    EXPECT_TRUE(MPEGTS::fillerAfter(Bytes(187, 0x47), 0x0747).empty());
    EXPECT_TRUE(MPEGTS::fillerAfter({}, MPEGTS::videoPID).empty());
    EXPECT_EQ(MPEGTS::fillerAfter(psiOnly, MPEGTS::pmtPID).size(), 36096u);
}

}  // namespace
}  // namespace sonorvale
