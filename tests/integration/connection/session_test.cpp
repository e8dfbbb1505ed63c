// An established session of StudentConnection: presentations, heartbeat, status reports and
// framing once the handshake has succeeded.

#include <gtest/gtest.h>

#include "tests/integration/connection/support/session_fixture.hpp"

namespace sonorvale {
namespace {

using namespace std::chrono_literals;
using testing::SessionFixture;
namespace Events = ConnectionEvents;

// GoogleTest builds a new fixture for each test, so every test has its own teacher, student and
// event log. establish() returns after Connected has been logged, which is why the tests below
// that index the log find Connected at 0 and their own events from 1 on.
class Session : public SessionFixture {};

TEST_F(Session, EveryPingIsAnsweredByExactlyOneFiveBytePing) {
    establish(Trust::adminKey);
    for (int ping = 0; ping < 3; ++ping) teacher.send(Packet{PacketType::ping, {}});
    for (int answer = 0; answer < 3; ++answer) {
        auto packet = teacher.nextPacket();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->type, PacketType::ping);
        // A packet is one type byte, a four-byte length and the payload, so five bytes means the
        // answer carries no payload.
        EXPECT_EQ(packet->encoded().size(), 5u);
    }
    // Three answers to three pings could still be followed by a fourth; this short wait rules that
    // out.
    EXPECT_FALSE(teacher.nextPacket(300ms));
}

// The handshake is done by hand because establish() would take the first status report, which is
// the one checked here.
TEST_F(Session, StatusReportsTravelOnlyWhileTheSessionStands) {
    auto& connection = student.connect(teacher.port(), testing::roomConfig({}));
    auto session = teacher.challengeAndHello();
    ASSERT_TRUE(session);
    connection.sendStatus({.Note = "before the welcome"});
    teacher.send(Packet::json(PacketType::welcome, teacher.welcomeFor(*session, {})));
    // The welcome is handled on the student's side in its own time. Without this wait the second
    // report could come too early and be dropped like the first.
    ASSERT_TRUE(student.log.waitFor<Events::Connected>());
    connection.sendStatus({.Note = "in session"});

    std::vector<std::optional<std::string>> notes;
    for (int report = 0; report < 2; ++report) {
        auto packet = teacher.nextPacket();
        ASSERT_TRUE(packet);
        ASSERT_EQ(packet->type, PacketType::studentStatus);
        notes.push_back(packet->decode<StudentStatusMessage>()->Note);
    }
    // The report without a note is the one the student sends by itself when the session begins.
    // Had the early report been sent or kept for later, "before the welcome" would show up here.
    EXPECT_EQ(notes, (std::vector<std::optional<std::string>>{std::nullopt, "in session"}));

    connection.cancel();
    ASSERT_TRUE(student.waitForEnd());
    connection.sendStatus({.Note = "after the end"});
    EXPECT_FALSE(teacher.nextPacket(300ms));
}

TEST_F(Session, UnverifiedTeacherCannotPresentButCanStop) {
    establish(Trust::pairedCapable);
    teacher.send(Packet{PacketType::start, {}});
    teacher.send(Packet{PacketType::frame, toBytes("video")});
    teacher.send(Packet{PacketType::stop, {}});
    // The pong comes after the three packets have been handled, so the log can be read without
    // waiting for single events.
    roundTrip();
    auto events = student.log.events();
    // Connected, TrustRequired, Stop: the refused start raises the notice, the frame raises
    // nothing at all, and the stop passes without trust.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(
        std::get<Events::TrustRequired>(events[1]).text,
        "收到同屏请求，但尚未信任此教师机。请老师在教师端点“发起配对”，再输入投影上的验证码。");
    EXPECT_TRUE(std::holds_alternative<Events::Stop>(events[2]));
}

TEST_F(Session, VerifiedTeacherPresents) {
    establish(Trust::adminKey);
    VideoStartInfo info{.Codec = "h264",
                        .Width = 1280,
                        .Height = 720,
                        .Fps = 60,
                        .DisplayMode = "window",
                        .SessionId = "s-1"};
    Bytes frame(100'000, 0x47);  // above the handshake's payload limit
    teacher.send(Packet{PacketType::start, {}});
    teacher.send(Packet::json(PacketType::start, info));
    teacher.send(Packet{PacketType::frame, frame});
    teacher.send(Packet{PacketType::stop, {}});
    roundTrip();
    auto events = student.log.events();
    ASSERT_EQ(events.size(), 5u);
    // A start with an empty payload is valid and yields the defaults: h264, size 0 x 0 and 30
    // frames per second. The second start is raised as well, although no stop came between them.
    EXPECT_EQ(std::get<Events::Start>(events[1]).info,
              (VideoStartInfo{.Codec = "h264", .Width = 0, .Height = 0, .Fps = 30}));
    EXPECT_EQ(std::get<Events::Start>(events[2]).info, info);
    EXPECT_EQ(std::get<Events::Frame>(events[3]).payload, frame);
    EXPECT_TRUE(std::holds_alternative<Events::Stop>(events[4]));
}

TEST_F(Session, StartThatIsNotJsonEndsTheConnection) {
    establish(Trust::adminKey);
    teacher.send(Packet{PacketType::start, toBytes("{not json")});
    auto end = student.waitForEnd();
    ASSERT_TRUE(end);
    Packet same{PacketType::start, toBytes("{not json")};
    // The expected text comes from decoding the same bytes here, so the test does not depend on
    // the wording of the JSON error.
    EXPECT_EQ(end->reason, same.decode<VideoStartInfo>().error());
}

TEST_F(Session, UnknownFramesAreSkippedAndOversizeFramesEndTheSession) {
    establish(Trust::adminKey);
    Packet unknown{PacketType::ping, Bytes(70'000, 1)};
    Bytes skipped = unknown.encoded();
    // Only the type byte changes; the length still says 70,000. The student has to consume the
    // whole payload, or the ping of the round trip would be read from the middle of it.
    skipped[0] = 42;
    teacher.sendRaw(skipped);
    roundTrip();
    EXPECT_EQ(student.log.events().size(), 1u);

    // Only the header is sent. The length bytes 01 00 00 01 are big-endian for 16,777,217, and the
    // session must end on them without waiting for a payload.
    teacher.sendRaw({5, 0x01, 0x00, 0x00, 0x01});  // 16 MiB + 1
    auto end = student.waitForEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->reason, "数据包长度无效（16777217）。");
}

TEST_F(Session, WatchdogEndsTheSessionOnceThePingsStop) {
    // The teacher sends one ping and then stays silent with its socket open, so the end can only
    // come from the one-second read timeout, well inside the three seconds allowed below.
    establish(Trust::adminKey, {.tuning = {.readTimeout = 1000ms}});
    roundTrip();  // the heartbeat has started
    auto end = student.waitForEnd(3s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->reason, "教师机心跳超时。");
}

TEST_F(Session, OwnerLettingGoInsideAnEventHandlerEndsTheSessionThere) {
    // The owner's handler drops its only reference when the presentation stops; the rest of
    // that handler and everything the teacher sends afterwards raise nothing.
    auto config = testing::roomConfig({teacher.publicKey()});
    // A reference to the fixture's own pointer, so the reset in the handler drops the reference
    // that connect() would normally leave there.
    auto& connection = student.connection;
    connection = StudentConnection::create(student.queue, "127.0.0.1", teacher.port(), config, true,
                                           {}, true, student.mainQueue);
    connection->onEvent = [this, &connection](StudentConnection::Event event) {
        // The type is read before the event is moved into the log, and the event is logged before
        // the reset, so the stop itself is still recorded.
        bool stop = std::holds_alternative<Events::Stop>(event);
        student.log.add(std::move(event));
        if (stop) connection.reset();
    };
    connection->start();
    ASSERT_TRUE(teacher.handshake());
    ASSERT_TRUE(student.log.waitFor<Events::Connected>());
    teacher.send(Packet{PacketType::stop, {}});
    teacher.send(Packet{PacketType::start, {}});
    teacher.send(Packet{PacketType::ping, {}});
    ASSERT_TRUE(teacher.waitForStudentClose());
    student.queue.sync([] {});  // the handler has returned

    // Neither the later start nor a Disconnected event appears.
    EXPECT_EQ(student.log.described(), (std::vector<std::string>{"connected: 127.0.0.1", "stop"}));
    // handshake() does not take the first status report, so other packets may be waiting here;
    // only a ping would be wrong. A limit of zero takes what has arrived and does not wait.
    while (auto packet = teacher.nextPacket(0ms)) {
        EXPECT_NE(packet->type, PacketType::ping) << "the ping after the stop is never answered";
    }
}

}  // namespace
}  // namespace sonorvale
