// Streaming: access units cut from an Annex-B file, multiplexed one per frame packet, paced,
// framed by start and stop; checked with the core's demultiplexer and with ffprobe.

#include <gtest/gtest.h>

#include <ranges>

#include "core/protocol/session_messages.hpp"
#include "core/video/h264.hpp"
#include "core/video/mpegts.hpp"
#include "core/video/ts_demuxer.hpp"
#include "tests/integration/teacher/support/teacher_fixture.hpp"
#include "tools/teacher/access_units.hpp"
#include "tools/teacher/test_clip.hpp"

namespace sonorvale::testing {
namespace {

using std::chrono::milliseconds;

// Streams video from an in-process teacher to one or two students and checks the received packets
// at several levels: their order, their pacing, the transport stream inside each frame packet, and
// the access units that come out of it. A test types a stream line, waits for a stop packet or a
// number of frames, and then studies the recorded arrivals. The cutting of a file into access
// units is also tested directly, on small hand-made streams without a teacher.
class TeacherStream : public TeacherFixture {
  protected:
    void SetUp() override { startTeacher(); }

    std::vector<TestStudent::Received> frames(TestStudent& student) {
        std::vector<TestStudent::Received> found;
        for (auto& entry : student.received()) {
            if (entry.packet.type == PacketType::frame) found.push_back(entry);
        }
        return found;
    }
};

// The identifier has 13 bits: the low five of byte 1 and all of byte 2. Bytes 0x41 0x00 give 1 *
// 256 + 0 = 256, and the PAT has 0. The buffer must hold at least three bytes.
std::uint16_t pidOf(const Bytes& transport) {
    return static_cast<std::uint16_t>(((transport[1] & 0x1F) << 8) | transport[2]);
}

// One IDR slice is enough, wherever it stands among the parameter sets and other units.
bool hasIdr(const Bytes& accessUnit) {
    for (ByteView nal : H264::splitAnnexB(accessUnit)) {
        if (H264::nalType(nal) == H264::idrSlice) return true;
    }
    return false;
}

TEST_F(TeacherStream, SendsTheTestClipAsPacedFramesBetweenStartAndStop) {
    auto student = connectStudent();
    // With the clip made beforehand the stream begins right after this moment, and frame n
    // is due n/60 s after its beginning, however late the frames are read.
    ASSERT_TRUE(TestClip::ensure(baseSettings().workDirectory, baseSettings().ffmpeg));
    // Taken before the stream is requested, so the time measured from here can only be longer than
    // the stream's own, never shorter.
    auto requested = TestStudent::Clock::now();
    perform("stream frames=45 fps=60 mode=window");
    ASSERT_TRUE(student->waitFor(PacketType::stop, 0, std::chrono::seconds(60)))
        << "stream did not finish";
    ASSERT_TRUE(lines.waitFor("stream-finished: frames=45"));

    auto start = student->waitFor(PacketType::start)->decode<VideoStartInfo>();
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(start->Codec, "h264");
    EXPECT_EQ(start->Width, 1280);
    EXPECT_EQ(start->Height, 720);
    EXPECT_EQ(start->Fps, 60);
    EXPECT_EQ(start->DisplayMode, "window");
    ASSERT_TRUE(start->SessionId);

    auto all = student->received();
    auto sent = frames(*student);
    ASSERT_EQ(sent.size(), 45u);
    // The fixture's pings keep coming before, between and after the stream's own packets.
    auto ofStream = [](const TestStudent::Received& entry) {
        return entry.packet.type == PacketType::start || entry.packet.type == PacketType::frame ||
               entry.packet.type == PacketType::stop;
    };
    auto firstOfStream = std::ranges::find_if(all, ofStream);
    // Searching the reversed view gives the last of the stream's packets and ignores pings that
    // came after it.
    auto lastOfStream = std::ranges::find_if(all | std::views::reverse, ofStream);
    EXPECT_EQ(firstOfStream->packet.type, PacketType::start);
    EXPECT_EQ(lastOfStream->packet.type, PacketType::stop);
    // The last of 45 frames has index 44 and is due 44/60 s after the beginning, which integer
    // division makes 733 ms.
    EXPECT_GE(sent.back().at - requested, milliseconds(44 * 1000 / 60));

    TSDemuxer demuxer;
    std::vector<TSDemuxer::Frame> units;
    Bytes transport;
    for (std::size_t index = 0; index < sent.size(); ++index) {
        const Bytes& payload = sent[index].packet.payload;
        // Each frame packet holds whole transport packets, so it can be examined without the ones
        // before it.
        ASSERT_EQ(payload.size() % MPEGTS::packetSize, 0u);
        // PAT first exactly on the key frames, one each second of the 30 fps clip.
        EXPECT_EQ(pidOf(payload) == 0, index % 30 == 0) << index;
        transport.insert(transport.end(), payload.begin(), payload.end());
        for (auto& unit : demuxer.feed(payload)) units.push_back(std::move(unit));
    }
    ASSERT_EQ(units.size(), 45u);
    for (std::size_t index = 0; index < units.size(); ++index) {
        // Timestamps count in 90 kHz ticks, so at 60 frames a second each frame adds 90,000 / 60 =
        // 1,500. The first is at 9,000, and frame 44 at 9,000 + 66,000 = 75,000.
        EXPECT_EQ(units[index].pts, 9000 + index * 1500) << index;
        EXPECT_EQ(hasIdr(units[index].data), index % 30 == 0) << index;
    }

    writeFile(work / "sent.ts", std::string(transport.begin(), transport.end()));
    auto probe = runCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
        (work / "sent.ts").string());
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    // The stream is listed once under its program and once on its own.
    EXPECT_TRUE(probe.output.starts_with("h264,1280,720,45\n")) << probe.output;
}

TEST_F(TeacherStream, AStudentJoiningARunningStreamGetsItsStartFirst) {
    auto first = connectStudent();
    perform("stream loop fps=30");
    // Position 3 is the fourth frame, so the stream is well under way when the second student
    // connects.
    ASSERT_TRUE(first->waitFor(PacketType::frame, 3, std::chrono::seconds(60)));
    auto late = connectStudent();
    ASSERT_TRUE(late->waitFor(PacketType::frame, 1));
    perform("stop");
    ASSERT_TRUE(late->waitFor(PacketType::stop));
    EXPECT_TRUE(lines.waitFor("stream-stopped: frames="));

    auto received = late->received();
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(received[0].packet.type, PacketType::challenge);
    EXPECT_EQ(received[1].packet.type, PacketType::welcome);
    EXPECT_EQ(received[2].packet.type, PacketType::start);
    // Both students get the same start payload byte for byte, so the late one joins the running
    // session and not a new one.
    EXPECT_EQ(first->waitFor(PacketType::start)->payload, received[2].packet.payload);
    EXPECT_TRUE(first->waitFor(PacketType::stop));
}

TEST_F(TeacherStream, StreamsAGivenFileWithoutClaimingItsSize) {
    auto student = connectStudent();
    // The clip the first test made, as a file of the user's.
    perform("stream frames=1 fps=30");
    // Waiting for the stop ensures that the clip has been made and the first stream is over before
    // the file is used again.
    ASSERT_TRUE(student->waitFor(PacketType::stop, 0, std::chrono::seconds(60)));
    auto clip = baseSettings().workDirectory / "testsrc2-1280x720-30fps-3s.h264";
    ASSERT_TRUE(std::filesystem::exists(clip));

    perform("stream file=" + clip.string() + " frames=2 filler");
    ASSERT_TRUE(student->waitFor(PacketType::stop, 1));
    auto start = student->waitFor(PacketType::start, 1)->decode<VideoStartInfo>();
    // For a file given by the user the size is sent as 0 by 0, unlike the 1280 by 720 of the test
    // clip.
    EXPECT_EQ(start->Width, 0);
    EXPECT_EQ(start->Height, 0);
    // The key frame is followed by the 192 filler packets.
    auto sent = frames(*student);
    // One frame came from the first stream and two from the second.
    ASSERT_EQ(sent.size(), 3u);
    // Frames 0 and 1 are both the clip's opening key frame, sent without and with filler, so their
    // sizes differ by the filler alone: 192 * 188 = 36,096 bytes.
    EXPECT_EQ(sent[1].packet.payload.size(), sent[0].packet.payload.size() + 36'096);

    EXPECT_FALSE(teacher->performLine("stream file=" + (work / "missing.h264").string()));
    writeFile(work / "not-video.h264", "plain text");
    // An existing file without any video in it is refused just like a missing one.
    EXPECT_FALSE(teacher->performLine("stream file=" + (work / "not-video.h264").string()));
}

Bytes nal(std::initializer_list<std::uint8_t> bytes) {
    Bytes unit(H264::startCode.begin(), H264::startCode.end());
    for (std::uint8_t byte : bytes) unit.push_back(byte);
    return unit;
}

TEST(TeacherAccessUnits, CutsAtPictureStartsAndParameterSets) {
    struct Case {
        const char* name;
        std::vector<Bytes> nals;
        std::vector<bool> keyframes;  // one per access unit
    };
    const Bytes sps = nal({0x67, 0x42}), pps = nal({0x68, 0xCE}), aud = nal({0x09, 0xF0});
    const Bytes idr = nal({0x65, 0x88}), slice = nal({0x41, 0x9A});
    // The second byte begins with the slice's first macroblock number in Exp-Golomb code. A
    // leading 1 bit, as in 0x88 or 0x9A, means 0 and starts a picture. 0x40 begins with 010, which
    // means 1, so the slice continues the picture before it.
    const Bytes secondSliceOfIdr = nal({0x65, 0x40}), secondSlice = nal({0x41, 0x40});
    const Case cases[] = {
        {"parameter sets open the key frame", {sps, pps, idr, slice, slice}, {true, false, false}},
        {"slices of one picture stay together",
         {sps, pps, idr, secondSliceOfIdr, slice, secondSlice},
         {true, false}},
        {"delimiters", {aud, sps, pps, idr, aud, slice}, {true, false}},
        {"SEI before a picture", {idr, nal({0x06, 0x05}), slice}, {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream;
        for (const auto& unit : c.nals) stream.insert(stream.end(), unit.begin(), unit.end());
        auto units = AccessUnits::split(stream);
        // Fatal, because the loop below indexes keyframes by unit.
        ASSERT_EQ(units.size(), c.keyframes.size());
        Bytes joined;
        for (std::size_t index = 0; index < units.size(); ++index) {
            EXPECT_EQ(units[index].keyframe, c.keyframes[index]) << index;
            joined.insert(joined.end(), units[index].data.begin(), units[index].data.end());
        }
        // Joining the units must give back the input exactly, so the split may neither drop nor
        // reorder a byte, start codes included.
        EXPECT_EQ(joined, stream);
    }
}

}  // namespace
}  // namespace sonorvale::testing
