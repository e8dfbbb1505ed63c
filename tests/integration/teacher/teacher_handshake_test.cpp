// The development teacher's handshake, heartbeat, status lines, start/stop and discovery,
// against the minimal in-test student.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <thread>

#include "core/net/udp_socket.hpp"
#include "core/protocol/discovery_messages.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/protocol/security.hpp"
#include "core/protocol/session_messages.hpp"
#include "core/protocol/teacher_key.hpp"
#include "core/support/serial_queue.hpp"
#include "tests/integration/teacher/support/teacher_fixture.hpp"
#include "tools/teacher/discovery_broadcaster.hpp"

namespace sonorvale::testing {
namespace {

using std::chrono::milliseconds;

// Runs a teacher server inside the test process and judges it from the student's end of real
// loopback connections, comparing received packets with the teacher's own keys, session counters
// and printed lines. The plain tests start a teacher with the base settings. The fault tests start
// one with a single misbehaviour and hand both ends to the check in that fault's table row.
// Discovery is tested with a small UDP responder in place of the TCP student, and the choice of
// broadcast addresses is tested as a plain function without a network.
class TeacherHandshake : public TeacherFixture {};

TEST_F(TeacherHandshake, WelcomeProvesTheSharedKeyAndSignsTheBindingToItsCertificate) {
    startTeacher();
    auto student = connectStudent();
    auto welcome = student->welcome();
    ASSERT_TRUE(welcome);

    EXPECT_EQ(student->certSha256(), teacher->certSha256());
    // The welcome repeats the nonce of this connection's challenge, and both the shared-key proof
    // and the signature below are computed over it.
    EXPECT_EQ(welcome->Nonce, student->challengeNonce());
    EXPECT_EQ(welcome->Nonce.size(), 44u);
    EXPECT_TRUE(
        Security::verify(testSharedKey, Security::teacherWelcome(welcome->Nonce), welcome->Auth));
    EXPECT_EQ(welcome->Version, 3);
    EXPECT_EQ(welcome->TeacherKey, teacher->publicKey());
    // The signed message covers both nonces, the student's machine and the certificate hash the
    // student itself saw. A welcome signed for another connection or another certificate would not
    // verify here.
    EXPECT_TRUE(
        TeacherKey::verify(teacher->publicKey(),
                           TeacherKey::welcomeMessage(welcome->Nonce, student->studentNonce(),
                                                      student->machine(), student->certSha256()),
                           welcome->TeacherSignature));

    auto line = lines.waitFor("student-connected:");
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("127.0.0.1 test-student"), std::string::npos) << *line;
    // The addresses end the line, joined by a comma without a space.
    EXPECT_TRUE(line->ends_with(" macs=0A-1B-2C-3D-4E-5F,0A-1B-2C-3D-4E-60")) << *line;
    auto sessions = teacher->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions[0].welcomed);
}

TEST_F(TeacherHandshake, EachConnectionGetsItsOwnChallengeNonce) {
    startTeacher();
    auto first = connectStudent();
    auto second = connectStudent();
    // Both connections are open at once, so the nonces belong to live sessions, and the teacher
    // must list two of them.
    EXPECT_NE(first->challengeNonce(), second->challengeNonce());
    EXPECT_EQ(teacher->sessions().size(), 2u);
}

TEST_F(TeacherHandshake, PrintsEveryStatusReportAsOneJsonLine) {
    startTeacher();
    auto student = connectStudent();
    StudentStatusMessage status{.Mode = "window",
                                .Locked = true,
                                .DecodedFps = 29.5,
                                .DisplayedFps = 30,
                                .TeacherVerified = true,
                                .StudentName = "李雷",
                                .SeatNumber = "12",
                                .AppVersion = "2.8.6"};
    student->send(Packet::json(PacketType::studentStatus, status));
    // A default-constructed report must be printed as well, not only one with its fields filled
    // in.
    student->send(Packet::json(PacketType::studentStatus, StudentStatusMessage{}));

    auto first = lines.waitFor("{");
    // The second argument counts matches from 0, so this is the second JSON line.
    auto second = lines.waitFor("{", 1);
    ASSERT_TRUE(first && second);
    auto parsed = JsonFields::parseObject(*first);
    ASSERT_TRUE(parsed);
    // Parsing the printed line back and comparing the whole message checks the fields together,
    // including the non-ASCII name.
    EXPECT_EQ(StudentStatusMessage::fromJson(*parsed), status);
    EXPECT_EQ(first->find('\n'), std::string::npos);
    // The counter is polled, so the test does not depend on whether the teacher prints a report
    // before or after counting it.
    EXPECT_TRUE(student->waitUntil([&] { return teacher->sessions()[0].statusReports == 2; }));
}

TEST_F(TeacherHandshake, PingsAtItsIntervalAndCountsTheAnswers) {
    startTeacher();
    auto student = connectStudent();
    // Position 2 is the third ping, which gives the two gaps between arrivals that the list below
    // can show.
    ASSERT_TRUE(student->waitFor(PacketType::ping, 2));
    auto pings = student->received();
    std::vector<TestStudent::Clock::time_point> times;
    for (const auto& entry : pings) {
        if (entry.packet.type == PacketType::ping) {
            EXPECT_TRUE(entry.packet.payload.empty());
            // These are arrival times at the student, which shift a little with scheduling. The
            // gap checked below is therefore 150 ms and not the full 200.
            times.push_back(entry.at);
        }
    }
    ASSERT_GE(times.size(), 3u);
    // Not sooner than the interval (200 ms here; the program uses the protocol's 3 s).
    EXPECT_GE(times[2] - times[1], milliseconds(150));
    EXPECT_TRUE(student->waitUntil([&] { return teacher->sessions()[0].pingsAnswered >= 2; }));
}

TEST_F(TeacherHandshake, RefusesAHelloWithAnotherSharedKeyWithAnErrorPacket) {
    startTeacher();
    // False is passed here and in the other tests where the handshake may not run to its normal
    // end.
    auto student = connectStudent({.sharedKey = "some-other-room-key"}, false);
    auto error = student->waitFor(PacketType::error);
    ASSERT_TRUE(error);
    auto message = error->decode<ErrorMessage>();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Message, "学生端身份校验失败，请检查共享密钥。");
    // Checked once the error has arrived, so a welcome sent ahead of the error would be counted.
    EXPECT_EQ(student->count(PacketType::welcome), 0u);
    // The refusal has an order the student can rely on: first the error packet with its reason,
    // then the end of the stream.
    EXPECT_EQ(student->waitUntilClosed(), "eof");
    EXPECT_TRUE(lines.waitFor("student-refused:"));
}

TEST_F(TeacherHandshake, RefusesAStudentBelowProtocolVersion3) {
    startTeacher();
    // The shared key is left at its default, so the version alone causes the refusal.
    auto student = connectStudent({.version = 2}, false);
    ASSERT_TRUE(student->waitFor(PacketType::error));
    EXPECT_EQ(student->count(PacketType::welcome), 0u);
}

TEST_F(TeacherHandshake, SendsStartWithASessionIdAndStop) {
    startTeacher();
    auto student = connectStudent();
    perform("start mode=window");
    perform("start empty");
    perform("stop");
    auto start = student->waitFor(PacketType::start);
    // The second start packet, the one caused by "start empty". It has no payload at all, whereas
    // the first carries a VideoStartInfo.
    auto empty = student->waitFor(PacketType::start, 1);
    auto stop = student->waitFor(PacketType::stop);
    ASSERT_TRUE(start && empty && stop);
    auto info = start->decode<VideoStartInfo>();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->Codec, "h264");
    EXPECT_EQ(info->DisplayMode, "window");
    ASSERT_TRUE(info->SessionId);
    EXPECT_FALSE(info->SessionId->empty());
    EXPECT_TRUE(empty->payload.empty());
    EXPECT_TRUE(stop->payload.empty());
}

TEST_F(TeacherHandshake, StoppingTheTeacherEndsTheStreamCleanly) {
    startTeacher();
    auto student = connectStudent();
    teacher->shutdown();
    // A TLS close notification, so the student reads the end of the stream.
    EXPECT_EQ(student->waitUntilClosed(), "eof");
    EXPECT_TRUE(lines.waitFor("student-disconnected:"));
}

// What the student sees from a teacher started with one deliberate fault.
struct HandshakeFaultCase {
    // Doubles as the test's name, so it is written with underscores and needs no conversion.
    const char* name;
    Misbehaviour fault;
    // Gets the student for what arrived and the teacher for the true values, such as its public
    // key, to compare with.
    std::function<void(TestStudent& student, TeacherServer& teacher)> check;
};

// A fatal assertion returns only from the function it stands in, and that function must return
// void. The welcome is therefore handed to a callback, which is not called when no welcome
// arrives.
void expectWelcome(TestStudent& student, const std::function<void(const WelcomeMessage&)>& check) {
    ASSERT_TRUE(student.waitFor(PacketType::welcome));
    auto welcome = student.welcome();
    ASSERT_TRUE(welcome);
    check(*welcome);
}

// Verifies against the key the teacher really holds, not the one stated in the welcome, and over
// the same fields as a normal welcome's signature.
bool signatureHolds(TestStudent& student, const TeacherServer& teacher,
                    const WelcomeMessage& welcome) {
    return TeacherKey::verify(teacher.publicKey(),
                              TeacherKey::welcomeMessage(welcome.Nonce, student.studentNonce(),
                                                         student.machine(), student.certSha256()),
                              welcome.TeacherSignature);
}

// Every fault needs a row here: TeacherFaultNames compares the number of rows with the full list
// of misbehaviours.
const HandshakeFaultCase faultCases[] = {
    {"wrong_shared_key", Misbehaviour::wrongSharedKey,
     [](TestStudent& student, TeacherServer&) {
         expectWelcome(student, [](const WelcomeMessage& welcome) {
             // The welcome itself still arrives, and only its proof fails under the key the
             // student knows.
             EXPECT_FALSE(Security::verify(testSharedKey, Security::teacherWelcome(welcome.Nonce),
                                           welcome.Auth));
         });
     }},
    {"version_2", Misbehaviour::version2,
     [](TestStudent& student, TeacherServer&) {
         expectWelcome(student,
                       [](const WelcomeMessage& welcome) { EXPECT_EQ(welcome.Version, 2); });
     }},
    {"no_teacher_key", Misbehaviour::noTeacherKey,
     [](TestStudent& student, TeacherServer&) {
         expectWelcome(student, [](const WelcomeMessage& welcome) {
             // Both the key and its signature are missing, yet the shared-key proof still holds,
             // so the teacher looks like one that has no signing key.
             EXPECT_FALSE(welcome.TeacherKey);
             EXPECT_FALSE(welcome.TeacherSignature);
             EXPECT_TRUE(Security::verify(testSharedKey, Security::teacherWelcome(welcome.Nonce),
                                          welcome.Auth));
         });
     }},
    {"packet_before_challenge", Misbehaviour::packetBeforeChallenge,
     [](TestStudent& student, TeacherServer&) {
         ASSERT_TRUE(student.waitFor(PacketType::challenge));
         // The challenge is awaited first, which means everything sent ahead of it is already in
         // the list, and the first entry must be the early ping.
         EXPECT_EQ(student.received().front().packet.type, PacketType::ping);
     }},
    {"error_packet", Misbehaviour::errorPacket,
     [](TestStudent& student, TeacherServer&) {
         auto error = student.waitFor(PacketType::error);
         ASSERT_TRUE(error);
         EXPECT_EQ(error->decode<ErrorMessage>()->Message, "教师端拒绝了本次连接（测试）。");
         EXPECT_EQ(student.count(PacketType::welcome), 0u);
     }},
    {"silent", Misbehaviour::silent,
     [](TestStudent& student, TeacherServer&) {
         // The handshake completes normally, and the silence begins only after it.
         ASSERT_TRUE(student.waitFor(PacketType::welcome));
         // Three ping intervals of the fixture without a ping.
         EXPECT_FALSE(student.waitFor(PacketType::ping, 0, milliseconds(600)));
     }},
    {"wrong_nonce", Misbehaviour::wrongNonce,
     [](TestStudent& student, TeacherServer&) {
         expectWelcome(student, [&](const WelcomeMessage& welcome) {
             // The proof and the signature are left unchecked, since this row is only about the
             // nonce.
             EXPECT_NE(welcome.Nonce, student.challengeNonce());
         });
     }},
    {"bad_signature", Misbehaviour::badSignature,
     [](TestStudent& student, TeacherServer& teacher) {
         expectWelcome(student, [&](const WelcomeMessage& welcome) {
             EXPECT_EQ(welcome.TeacherKey, teacher.publicKey());
             // The stated key is the right one, so the fault lies in the signature alone, unlike
             // the row without a key.
             EXPECT_FALSE(signatureHolds(student, teacher, welcome));
         });
     }},
    {"no_challenge", Misbehaviour::noChallenge,
     [](TestStudent& student, TeacherServer&) {
         EXPECT_FALSE(student.waitFor(PacketType::challenge, 0, milliseconds(500)));
         // Not even a ping or an error may arrive. The list is checked after the 500 ms have
         // passed, so it covers that whole time.
         EXPECT_TRUE(student.received().empty());
     }},
};

class TeacherFault : public TeacherFixture,
                     public ::testing::WithParamInterface<HandshakeFaultCase> {};

TEST_P(TeacherFault, ShowsTheStudentExactlyThatFault) {
    auto settings = baseSettings();
    // Faults are part of the settings, so they must be set before the teacher starts. Exactly one
    // is set, which ties what the check sees to that fault.
    settings.misbehaviours = {GetParam().fault};
    startTeacher(settings);
    auto student = connectStudent({}, false);
    GetParam().check(*student, *teacher);
}

INSTANTIATE_TEST_SUITE_P(Faults, TeacherFault, ::testing::ValuesIn(faultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TeacherFaultNames, EveryFaultHasAnOptionName) {
    for (Misbehaviour fault : Misbehaviours::all()) {
        auto name = Misbehaviours::name(fault);
        EXPECT_FALSE(name.empty());
        // Names must convert back to the same fault, so two faults sharing one name would fail
        // here.
        EXPECT_EQ(Misbehaviours::fromName(name), fault) << name;
    }
    // Fails when a fault is added to the list without a row in the table. It compares the counts,
    // not the entries.
    EXPECT_EQ(std::size(faultCases), Misbehaviours::all().size());
}

// A student-side discovery endpoint on loopback that answers with the given key.
class DiscoveryStudent {
  public:
    explicit DiscoveryStudent(std::string replyKey) : replyKey_(std::move(replyKey)) {
        // The socket is opened on the queue, and sync waits for it, so the port is already known
        // when the constructor returns.
        queue_.sync([&] {
            socket_ = std::move(*UDPSocket::open(queue_.context(), std::nullopt, false));
            socket_->startReceiving([this](ByteView payload, const std::string& host,
                                           std::uint16_t port) { answer(payload, host, port); });
        });
    }
    ~DiscoveryStudent() {
        // Closed on the queue, where answer also runs, so the two cannot overlap. It must happen
        // before the members go, because requests_ is destroyed ahead of socket_ and the receive
        // callback uses both.
        queue_.sync([&] { socket_->close(); });
    }
    std::uint16_t port() const { return socket_->localPort(); }
    std::vector<DiscoveryRequest> requests() {
        std::vector<DiscoveryRequest> copy;
        // Copied on the queue because answer appends to the list there while the test's thread
        // reads it.
        queue_.sync([&] { copy = requests_; });
        return copy;
    }

  private:
    // Datagrams that are not JSON objects or not discovery requests get no answer. The request's
    // Auth is not checked here, since the test examines the recorded requests itself.
    void answer(ByteView payload, const std::string& host, std::uint16_t port) {
        auto json = JsonFields::parseObject(asText(payload));
        if (!json) return;
        auto request = DiscoveryRequest::fromJson(*json);
        if (!request) return;
        // Recorded before the reply goes out, so once the teacher has reported a reply, the
        // request behind it is already in the list.
        requests_.push_back(*request);
        // The proof covers the request's nonce and the machine name, so the name signed must be
        // the same as the one in MachineName.
        DiscoveryResponse response{
            .Magic = std::string(ProtocolInfo::discoveryMagic),
            .MachineName = "机房 07",
            .Auth =
                Security::sign(replyKey_, Security::discoveryResponse(request->Nonce, "机房 07"))};
        socket_->send(asBytes(response.toJson().dump()), host, port);
    }

    std::string replyKey_;
    // Declared before the socket and so destroyed after it, because the socket was opened on this
    // queue's context.
    SerialQueue queue_{"test.discovery"};
    std::unique_ptr<UDPSocket> socket_;
    std::vector<DiscoveryRequest> requests_;
};

TEST_F(TeacherHandshake, BroadcastsSignedDiscoveryRequestsAndChecksTheReplies) {
    for (bool rightKey : {true, false}) {
        SCOPED_TRACE(rightKey ? "right key" : "wrong key");
        // Created before the settings because they need its port, and before the server so that it
        // outlives it.
        DiscoveryStudent student(rightKey ? testSharedKey : "some-other-room-key");
        auto settings = baseSettings();
        settings.discovery =
            DiscoveryTarget{"127.0.0.1", student.port(), std::chrono::milliseconds(200)};
        // The server's callback holds a reference to this object, so it is declared first and
        // destroyed after the server.
        TeacherLines seen;
        auto server =
            TeacherServer::start(settings, [&](const std::string& line) { seen.add(line); });
        ASSERT_TRUE(server) << server.error().message;

        auto reply = seen.waitFor("discovery-reply:");
        ASSERT_TRUE(reply);
        EXPECT_TRUE(
            reply->starts_with("discovery-reply: 127.0.0.1:" + std::to_string(student.port())))
            << *reply;
        // A reply under the wrong key is still reported, only marked invalid instead of verified.
        EXPECT_TRUE(reply->ends_with(rightKey ? " 机房 07 verified" : " 机房 07 invalid"))
            << *reply;
        ASSERT_TRUE(seen.waitFor("discovery-reply:", 1));  // a request every interval

        auto requests = student.requests();
        // Two replies have been reported by now, and each request is recorded before it is
        // answered, so at least two must be here.
        ASSERT_GE(requests.size(), 2u);
        EXPECT_NE(requests[0].Nonce, requests[1].Nonce);
        for (const auto& request : requests) {
            EXPECT_EQ(request.Magic, "Sonorvale-LAN-V1");
            // The request tells students which TCP port to connect to, and that must be the port
            // this server really listens on.
            EXPECT_EQ(request.TcpPort, (*server)->port());
            EXPECT_TRUE(Security::verify(testSharedKey, Security::discoveryRequest(request.Nonce),
                                         request.Auth));
        }
    }
}

TEST(DiscoveryDestinations, AnAddressOrTheDirectedBroadcastOfEveryInterface) {
    struct Case {
        const char* name;
        std::optional<std::string> host;
        std::vector<std::string> broadcasts;
        std::vector<std::string> expected;
    };
    const std::string limited = "255.255.255.255";
    for (const auto& c : std::vector<Case>{
             {"one address", "10.0.0.9", {limited, "10.77.0.255"}, {"10.0.0.9"}},
             {"each interface",
              std::nullopt,
              {"10.77.0.255", limited, "192.168.3.255"},
              {"10.77.0.255", "192.168.3.255"}},
             {"no interface", std::nullopt, {limited}, {limited}},
             {"nothing listed", std::nullopt, {}, {limited}},
         }) {
        EXPECT_EQ(DiscoveryBroadcaster::destinations(DiscoveryTarget{.host = c.host}, c.broadcasts),
                  c.expected)
            << c.name;
    }
}

}  // namespace
}  // namespace sonorvale::testing
