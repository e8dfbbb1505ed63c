/*
 * Feeds hand-built transport streams to the demuxer and compares the frames that come out. The
 * streams are put together from PES packets cut into 188-byte packets, sometimes with PAT and PMT
 * tables or damaged bytes among them. A demuxer keeps state between calls: the stream it has
 * chosen, the PES it is collecting and the bytes of an unfinished packet. The tests therefore
 * depend on the order of feeding, and a PES without a declared length comes out only when the next
 * one starts.
 */
#include "core/video/ts_demuxer.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tests/unit/video/ts_packets.hpp"

namespace sonorvale {
namespace {

using testing::concat;
using testing::packetize;
using testing::patPacket;
using testing::pattern;
using testing::pesPacket;
using testing::pmtPacket;
using testing::rawPacket;
using testing::tsPacket;
using Frame = TSDemuxer::Frame;

// The PID that carries the expected video in most tests. Packets on other PIDs are mostly there to
// be ignored or to compete with it.
constexpr std::uint16_t video = 0x100;

Frame frame(Bytes data, std::optional<std::uint64_t> pts = std::nullopt,
            std::optional<std::uint64_t> dts = std::nullopt) {
    return Frame{std::move(data), pts, dts};
}

// A bounded PES on `pid` with `data` and a PTS, packetized.
Bytes bounded(std::uint16_t pid, const Bytes& data, std::uint64_t pts = 1000) {
    return packetize(pid, pesPacket(data, pts));
}

// Without a declared length nothing in the PES tells where it ends, so a test needs a later
// payload start on the same PID to get its frame.
Bytes unbounded(std::uint16_t pid, const Bytes& data, std::uint64_t pts = 1000) {
    return packetize(pid, pesPacket(data, pts, std::nullopt, false));
}

// There is no flush at the end: an unbounded PES still open after the last byte is not in the
// result.
std::vector<Frame> feedAll(const Bytes& stream) {
    TSDemuxer demuxer;
    return demuxer.feed(stream);
}

struct StreamCase {
    const char* name;
    std::function<Bytes()> stream;
    std::vector<Frame> expected;
};

class DemuxerStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DemuxerStreams, YieldTheExpectedFrames) {
    const StreamCase& c = GetParam();
    Bytes stream = c.stream();
    EXPECT_EQ(feedAll(stream), c.expected);

    // The same bytes fed one at a time give the same frames.
    TSDemuxer demuxer;
    // Fed this way, a packet is never complete on arrival and its sync byte can't be checked
    // against the next at once, so this exercises the buffering between calls.
    std::vector<Frame> frames;
    for (std::uint8_t byte : stream) {
        // The view points at the loop's own copy of the byte, so the demuxer has to copy whatever
        // it holds over to the next call.
        for (Frame& f : demuxer.feed(ByteView(&byte, 1))) frames.push_back(std::move(f));
    }
    EXPECT_EQ(frames, c.expected);
}

// With a 14-byte PES header, 50 bytes make 64 and fit the 184-byte payload of one packet, while
// 1000 bytes make 1014 and need six packets.
const Bytes small = pattern(50);
const Bytes large = pattern(1000);

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, DemuxerStreams,
    ::testing::Values(
        StreamCase{"BoundedPESWithoutTables",
                   [] { return bounded(video, large, 90000); },
                   {frame(large, 90000)}},
        StreamCase{"SinglePacketPES", [] { return bounded(video, small, 7); }, {frame(small, 7)}},
        StreamCase{"AdaptationFieldControl0And2CarryNoPayload",
                   [] {
                       // Bytes 0x42 0x00 set the payload start flag and PID 0x200. If either
                       // payload were read, that PID would be adopted first and the frame on 0x100
                       // would be missed.
                       Bytes start = pesPacket(small, 1);
                       return concat({rawPacket(0x42, 0x00, 0x00, start),  // afc 0 on 0x200
                                      rawPacket(0x42, 0x00, 0x20, start),  // afc 2 on 0x200
                                      bounded(video, small, 2)});
                   },
                   {frame(small, 2)}},
        StreamCase{"AdaptationFieldPastThePacketIsIgnored",
                   [] {
                       // The payload would begin at 4 + 1 + 184 = 189, past the packet's 188
                       // bytes.
                       Bytes rest{184};  // adaptation_field_length 184: payload at 189
                       Bytes pes = pesPacket(small, 1);
                       rest.insert(rest.end(), pes.begin(), pes.end());
                       return concat({rawPacket(0x42, 0x00, 0x30, rest), bounded(video, small, 2)});
                   },
                   {frame(small, 2)}},
        StreamCase{"EmptyPayloadStartClosesThePES",
                   [] {
                       // The payload begins at 4 + 1 + 183 = 188 and so is empty, but the start
                       // flag still closes the open PES. No new one is opened, so the packet that
                       // follows has nothing to add to.
                       Bytes emptyPayload{183};  // payload starts at the packet end
                       return concat({unbounded(video, small, 1),
                                      rawPacket(0x41, 0x00, 0x30, emptyPayload),
                                      tsPacket(video, false, small)});  // no PES: ignored
                   },
                   {frame(small, 1)}},
        StreamCase{"UnboundedPESWaitsForTheNextStart",
                   [] {
                       // Only the first frame is expected: the second PES closes it but is itself
                       // still waiting when the input ends.
                       return concat({unbounded(video, large, 1), unbounded(video, small, 2)});
                   },
                   {frame(large, 1)}},
        StreamCase{"BytesBeyondTheDeclaredLengthAreDropped",
                   [] {
                       // The PES is 9 + 5 + 50 = 64 bytes, so the 120 bytes added to fill the
                       // payload must not reach the frame.
                       Bytes pes = pesPacket(small, 3);
                       pes.resize(184, 0xAB);  // the packet carries more than the PES length
                       return tsPacket(video, true, pes);
                   },
                   {frame(small, 3)}},
        StreamCase{"PESThatLostPacketsIsEmittedShorterAtTheNextStart",
                   [] {
                       Bytes packets = bounded(video, large, 4);
                       // One packet holds 184 bytes of the PES, 14 of them header, so 170 bytes of
                       // data arrive and are given out when the next PES starts.
                       Bytes lossy(packets.begin(), packets.begin() + 188);  // first packet only
                       return concat({lossy, bounded(video, small, 5)});
                   },
                   {frame(Bytes(large.begin(), large.begin() + 184 - 14), 4), frame(small, 5)}},
        StreamCase{"DTSOnlyHeader",
                   [] { return packetize(video, pesPacket(small, std::nullopt, 123456)); },
                   {frame(small, std::nullopt, 123456)}},
        StreamCase{"PTSAndDTS",
                   [] { return packetize(video, pesPacket(small, 8589934591, 77)); },
                   {frame(small, 8589934591, 77)}},
        StreamCase{"PESWithoutStartCodeYieldsNothing",
                   [] {
                       Bytes pes = pesPacket(small, 1);
                       // Spoils the start code 00 00 01. The packet still has its start flag, so
                       // it ends the unbounded PES before it without opening another.
                       pes[2] = 0x02;
                       return concat(
                           {tsPacket(video, true, pesPacket(small, 9, std::nullopt, false)),
                            tsPacket(video, true, pes), bounded(video, small, 2)});
                   },
                   {frame(small, 9), frame(small, 2)}},
        StreamCase{"HeaderLongerThanThePESYieldsNothing",
                   [] {
                       Bytes pes = pesPacket(small, 1);
                       // Byte 8 gives the length of the optional header: the data would begin at 9
                       // + 200 = 209, but the PES has only 64 bytes.
                       pes[8] = 200;  // header data runs past the held bytes
                       return concat({tsPacket(video, true, pes), bounded(video, small, 2)});
                   },
                   {frame(small, 2)}},
        StreamCase{"NonVideoStreamIdIsNotAdopted",
                   [] {
                       // Without tables, the first PES with a video stream id chooses the PID.
                       // 0xC0 is an audio id, so 0x200 is passed over.
                       return concat(
                           {packetize(0x200, pesPacket(small, 1, std::nullopt, true, 0xC0)),
                            bounded(video, small, 2)});
                   },
                   {frame(small, 2)}},
        StreamCase{"PMTChoosesTheFirstH264Stream",
                   [] {
                       // Type 0x1B is H.264 and 0x0F is AAC audio. PID 0x102 is the first H.264
                       // entry, so it wins even though frames on 0x101 and 0x103 arrive earlier.
                       return concat(
                           {patPacket(0x1000, true),
                            pmtPacket(0x1000, {{0x0F, 0x101}, {0x1B, 0x102}, {0x1B, 0x103}}),
                            bounded(0x101, small, 1), bounded(0x103, small, 3),
                            bounded(0x102, large, 2)});
                   },
                   {frame(large, 2)}},
        StreamCase{"PMTMovesAnAdoptedStream",
                   [] {
                       // PID 0x300 is adopted from its first PES, as no table has been seen. The
                       // PMT then names 0x100, so the second PES on 0x300 is no longer taken.
                       return concat({bounded(0x300, small, 1), patPacket(0x1000),
                                      pmtPacket(0x1000, {{0x1B, 0x100}}), bounded(0x300, small, 2),
                                      bounded(video, large, 3)});
                   },
                   {frame(small, 1), frame(large, 3)}},
        StreamCase{"PMTWithoutH264KeepsTheStream",
                   [] {
                       // The table lists only audio. That must not block the video PES, which is
                       // still adopted by its stream id.
                       return concat({patPacket(0x1000), pmtPacket(0x1000, {{0x0F, 0x101}}),
                                      bounded(video, small, 1)});
                   },
                   {frame(small, 1)}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AlignmentCase {
    const char* name;
    Bytes before;
    std::size_t packets;  // one-packet PES packets between `before` and `after`
    Bytes after;
    std::size_t frames;
};

class DemuxerAlignment : public ::testing::TestWithParam<AlignmentCase> {};

// A sync byte is trusted when another follows 188 bytes later, or without that confirmation
// when it starts the last whole packet of the input.
TEST_P(DemuxerAlignment, SkipsUnconfirmedSyncBytesUnlessInTheLastPacket) {
    const AlignmentCase& c = GetParam();
    Bytes stream = c.before;
    for (std::size_t i = 0; i < c.packets; ++i) {
        // Each PES is complete within its own packet, so the number of frames tells how many
        // packets were recognised.
        Bytes packet = bounded(video, small, i);
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    stream.insert(stream.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(feedAll(stream).size(), c.frames);
}

// Confirmation is needed while 376 bytes, two packets, are left from the sync byte on. 187 zeros
// after the second packet leave 375, so it is trusted; 188 zeros leave 376, the byte 188 further
// on is 0, and the packet is skipped. In the last case 3 + 188 = 191 bytes are left at the stray
// byte, which is trusted and takes 188 of them, leaving too few for the real packet.
INSTANTIATE_TEST_SUITE_P(
    ConfirmationRule, DemuxerAlignment,
    ::testing::Values(
        AlignmentCase{"PacketsAlone", {}, 2, {}, 2},
        AlignmentCase{"LeadingGarbage", Bytes(37, 0x00), 2, {}, 2},
        AlignmentCase{"StraySyncBytesBefore376", Bytes(40, 0x47), 2, {}, 2},
        AlignmentCase{"FewerThan376BytesLeft", {}, 2, Bytes(187, 0x00), 2},
        AlignmentCase{"376BytesLeftAndNoSyncAfter", {}, 2, Bytes(188, 0x00), 1},
        AlignmentCase{"376BytesLeftAndSyncAfter", {}, 2, concat({Bytes{0x47}, Bytes(187, 0)}), 2},
        // The stray sync byte starts the last whole packet, is trusted and swallows the PES.
        AlignmentCase{"StraySyncInTheLastPacketIsTrusted", {0x47, 0x00, 0x00}, 1, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TSDemuxer, KeepsAPacketSplitAcrossCallsUntilItsSecondHalfArrives) {
    Bytes stream = concat({bounded(video, large, 1), bounded(video, small, 2)});
    TSDemuxer demuxer;
    EXPECT_TRUE(demuxer.feed(ByteView(stream).first(100)).empty());
    // The large PES takes six packets, 1128 bytes, so this call completes it and leaves 72 bytes
    // of the next packet to be kept.
    auto first = demuxer.feed(ByteView(stream).subspan(100, 1200 - 100));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], frame(large, 1));
    auto second = demuxer.feed(ByteView(stream).subspan(1200));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], frame(small, 2));
}

TEST(TSDemuxer, LastUnboundedPESStaysUntilTheNextStart) {
    TSDemuxer demuxer;
    EXPECT_TRUE(demuxer.feed(unbounded(video, large, 1)).empty());
    // This start releases the large frame. The small PES is unbounded too, so it stays inside and
    // only one frame comes out.
    auto frames = demuxer.feed(tsPacket(video, true, pesPacket(small, 2, std::nullopt, false)));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], frame(large, 1));
}

TEST(TSDemuxer, ResetForgetsTheLearnedStreamAndTheBufferedTail) {
    TSDemuxer demuxer;
    Bytes tables = concat({patPacket(0x1000), pmtPacket(0x1000, {{0x1B, 0x102}})});
    // Leaves two kinds of state behind: PID 0x102 learned from the tables, and an open PES on it.
    EXPECT_TRUE(demuxer.feed(concat({tables, unbounded(0x102, small, 1)})).empty());
    // Adds the third, 50 bytes of an unfinished packet.
    EXPECT_TRUE(demuxer.feed(ByteView(bounded(0x102, small)).first(50)).empty());
    demuxer.reset();
    // If the PID were remembered, 0x100 would be ignored. If the tail were kept, it would run into
    // the new packets, and an open PES could show up as an extra frame.
    auto frames = demuxer.feed(bounded(video, large, 5));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], frame(large, 5));
}

struct SizeLimitCase {
    const char* name;
    std::size_t held;  // bytes of the unbounded PES, header included
    bool kept;
};

class DemuxerSizeLimit : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(DemuxerSizeLimit, DropsAPESOver8MiB) {
    const SizeLimitCase& c = GetParam();
    // Without timestamps the PES header is 9 bytes, so header and data together come to exactly
    // the held size.
    Bytes pes = pesPacket(Bytes(c.held - 9, 0x55), std::nullopt, std::nullopt, false);
    // The second PES closes the one under test, and the third closes the second. The third stays
    // open and is not counted.
    Bytes stream =
        concat({packetize(video, pes), unbounded(video, small, 2),
                tsPacket(video, true, pesPacket(small, std::nullopt, std::nullopt, false))});
    std::vector<Frame> frames = feedAll(stream);
    ASSERT_EQ(frames.size(), c.kept ? 2u : 1u);
    if (c.kept) {
        EXPECT_EQ(frames[0].data.size(), c.held - 9);
    }
    // The small frame must come out in both cases: dropping an oversized PES does not affect the
    // one after it.
    EXPECT_EQ(frames.back(), frame(small, 2));
}

// The limit of 8 × 1024 × 1024 = 8388608 bytes is itself still allowed, and the header counts
// towards it.
INSTANTIATE_TEST_SUITE_P(Limit, DemuxerSizeLimit,
                         ::testing::Values(SizeLimitCase{"Exactly8MiB", 8388608, true},
                                           SizeLimitCase{"OneByteMore", 8388609, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The five bytes hold 4 prefix bits, 33 bits of time and 3 marker bits. With all 40 set, the
// result is still 2^33 - 1 = 8589934591, and with all clear it is 0, so neither prefix nor markers
// are checked or leak into the value. 0x123456789 has bit 32 set, which a 32-bit result would
// lose.
TEST(TSDemuxer, ReadTSIgnoresMarkerBits) {
    struct Case {
        Bytes bytes;
        std::uint64_t value;
    };
    for (const Case& c : std::vector<Case>{
             {testing::timestampBytes(2, 0), 0},
             {testing::timestampBytes(2, 8589934591), 8589934591},
             {testing::timestampBytes(3, 0x123456789), 0x123456789},
             {{0x00, 0x00, 0x00, 0x00, 0x00}, 0},
             {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8589934591},
         }) {
        EXPECT_EQ(TSDemuxer::readTS(c.bytes.data(), 0), c.value);
    }
}

}  // namespace
}  // namespace sonorvale
