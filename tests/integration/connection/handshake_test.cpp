// The handshake of StudentConnection against a scripted teacher over loopback TLS: every way
// it is accepted or refused, and how the connection ends.

#include <gtest/gtest.h>

#include <functional>

#include "core/protocol/security.hpp"
#include "core/protocol/status_notes.hpp"
#include "tests/integration/connection/support/scripted_teacher.hpp"
#include "tests/integration/connection/support/student_side.hpp"

namespace sonorvale {
namespace {

using testing::ScriptedTeacher;
using testing::StudentSide;
using namespace std::chrono_literals;
using Connected = ConnectionEvents::Connected;
using Disconnected = ConnectionEvents::Disconnected;

// Which keys the student trusts.
enum class Trust { teacherKeyByAdmin, otherKeyByAdmin, pairingNoKeys, noKeysNoPairing };

// Maps each Trust value to the room configuration the student connects with. It needs the teacher
// instance because teacherKeyByAdmin has to hold that teacher's own public key.
AppConfig configFor(Trust trust, const ScriptedTeacher& teacher) {
    // A valid P-256 key that is not the teacher's.
    static const std::string otherKey =
        "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE9GDEhCch4lDumuAVNe2DnsAXELBu/vPaTSr1l7pD613jipNM5a/"
        "I2t5V7e1HkR8dGWTvhlrArDzk3YS6R6VPEg==";
    switch (trust) {
        case Trust::teacherKeyByAdmin:
            return testing::roomConfig({teacher.publicKey()});
        case Trust::otherKeyByAdmin:
            return testing::roomConfig({otherKey});
        case Trust::pairingNoKeys:
            return testing::roomConfig({}, true);
        case Trust::noKeysNoPairing:
            return testing::roomConfig({}, false);
    }
    // The switch covers each enumerator and has no default, so a compiler can warn when a new
    // Trust value is left out. This return is reached only by a value outside the enumeration.
    return {};
}

// Asks the decoder itself for the expected text. The rows using it pin that the decoder's error
// becomes the disconnect reason unchanged, without fixing its wording. The record argument only
// supplies the type to decode into; its value is never read. If a payload became decodable, the
// result would be "decoded" and the row would fail instead of passing by accident.
std::string decoderError(std::string_view payload, auto record) {
    Packet packet{PacketType::challenge, toBytes(payload)};
    auto decoded = packet.decode<decltype(record)>();
    return decoded ? std::string("decoded") : decoded.error();
}

using Script = std::function<void(ScriptedTeacher&)>;

// ASSERT_TRUE returns only from this helper, not from the script calling it. The scripts below
// therefore have nothing left to do after this call.
void welcomeWith(ScriptedTeacher& teacher, ScriptedTeacher::WelcomeOptions options) {
    ASSERT_TRUE(teacher.handshake(options));
}

// Challenge and hello, then `packet` instead of a welcome.
Script afterHello(std::function<Packet(const ScriptedTeacher::Session&)> packet) {
    // The packet builder is captured by copy, since the script is stored in a row and runs long
    // after afterHello has returned.
    return [packet](ScriptedTeacher& teacher) {
        auto session = teacher.challengeAndHello();
        ASSERT_TRUE(session);
        teacher.send(packet(*session));
    };
}

// The rows fill this aggregate by position, so the order of the fields matters. The two trailing
// flags default to false, which lets the refusal rows leave them out.
struct HandshakeCase {
    const char* name;
    Trust trust;
    Script teacher;
    std::optional<std::string> reason;  // the `Disconnected` reason
    bool connects = false;              // a `Connected` event comes first
    bool verified = false;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when it prints a
// parameter. Without it the struct would be shown as raw bytes.
void PrintTo(const HandshakeCase& c, std::ostream* out) {
    *out << c.name;
}

// Expected whenever the teacher closes the stream in the normal way, whether before the challenge
// or after a full handshake.
const std::string endOfStream = "教师机已断开连接。";

std::vector<HandshakeCase> handshakeCases() {
    // Shared by the rows that get through the handshake. Waiting for the status report before
    // leaving makes sure the student has already acted on the welcome, so the close is seen as the
    // end of a session and not as a failed handshake.
    Script welcomeThenLeave = [](ScriptedTeacher& teacher) {
        ASSERT_TRUE(teacher.handshake());
        ASSERT_TRUE(teacher.nextPacket());  // the first status report
        teacher.disconnect();
    };
    return {
        {"configured_key_is_verified", Trust::teacherKeyByAdmin, welcomeThenLeave, endOfStream,
         true, true},
        {"pairing_allowed_signed_key_connects_unverified", Trust::pairingNoKeys, welcomeThenLeave,
         endOfStream, true, false},
        {"leaving_before_the_challenge", Trust::pairingNoKeys,
         [](ScriptedTeacher& teacher) {
             // The student has to be connected first, or there would be no connection to close.
             ASSERT_TRUE(teacher.waitForStudent());
             teacher.disconnect();
         },
         endOfStream},
        {"reset_by_the_teacher", Trust::pairingNoKeys,
         [](ScriptedTeacher& teacher) {
             ASSERT_TRUE(teacher.challengeAndHello());
             // The argument asks for a reset instead of a normal close. The student must tell the
             // two apart, so this row expects a different text from endOfStream.
             teacher.disconnect(true);
         },
         "连接被对方重置"},
        {"ping_before_the_challenge", Trust::pairingNoKeys,
         [](ScriptedTeacher& teacher) {
             ASSERT_TRUE(teacher.waitForStudent());
             // A ping is a valid packet and is answered once a session is up, but the first packet
             // from the teacher has to be the challenge. It is the order that is refused here, not
             // the content.
             teacher.send(Packet{PacketType::ping, {}});
         },
         "教师机握手顺序无效。"},
        {"challenge_without_nonce", Trust::pairingNoKeys,
         [](ScriptedTeacher& teacher) {
             ASSERT_TRUE(teacher.waitForStudent());
             // This payload is well-formed JSON that lacks the nonce, whereas the next row's
             // payload is not JSON at all. Both must end the connection with the decoder's own
             // error.
             teacher.send(Packet{PacketType::challenge, toBytes("{}")});
         },
         decoderError("{}", ChallengeMessage{})},
        {"challenge_not_json", Trust::pairingNoKeys,
         [](ScriptedTeacher& teacher) {
             ASSERT_TRUE(teacher.waitForStudent());
             teacher.send(Packet{PacketType::challenge, toBytes("nonce")});
         },
         decoderError("nonce", ChallengeMessage{})},
        {"oversize_frame_before_the_welcome", Trust::pairingNoKeys,
         [](ScriptedTeacher& teacher) {
             ASSERT_TRUE(teacher.waitForStudent());
             // The header is one type byte followed by a four-byte big-endian length: 0x00011170
             // is 65,536 + 4,464 = 70,000. No payload follows, so the student has to refuse on the
             // announced length alone, without waiting for the data.
             teacher.sendRaw({1, 0, 1, 0x11, 0x70});  // 70,000 bytes announced
         },
         "数据包长度无效（70000）。"},
        {"unknown_type_before_the_welcome", Trust::pairingNoKeys,
         [](ScriptedTeacher& teacher) {
             ASSERT_TRUE(teacher.challengeAndHello());
             // A complete frame with type 42 and length zero. With nothing wrong in the length,
             // the type is the only ground for refusal, and its number has to appear in the
             // reason.
             teacher.sendRaw({42, 0, 0, 0, 0});
         },
         "未知的数据包类型 42。"},
        {"error_with_message", Trust::pairingNoKeys, afterHello([](const auto&) {
             // The teacher's own words become the disconnect reason unchanged, so a refusal such
             // as a full room reaches the student side as written.
             return Packet::json(PacketType::error, ErrorMessage{"教室已满，请稍后再试。"});
         }),
         "教室已满，请稍后再试。"},
        {"unreadable_error", Trust::pairingNoKeys, afterHello([](const auto&) {
             // The payload is valid JSON but an array, so no message can be read from it. The
             // student falls back to a fixed text instead of reporting the decoding error.
             return Packet{PacketType::error, toBytes("[1]")};
         }),
         "教师机拒绝连接。"},
        {"ping_instead_of_welcome", Trust::pairingNoKeys, afterHello([](const auto&) {
             // The same packet as in ping_before_the_challenge, but after the hello it gets a
             // different reason, because the student is now waiting for a welcome.
             return Packet{PacketType::ping, {}};
         }),
         "教师机未返回有效欢迎信息。"},
        {"welcome_without_auth", Trust::pairingNoKeys,
         afterHello([](const ScriptedTeacher::Session& session) {
             // Built by hand from raw Json so that Auth can be left out. The expected error comes
             // from a payload with another nonce, "n", so the decoder's text must not depend on
             // the nonce value.
             return Packet::json(PacketType::welcome, Json{{"Nonce", session.nonce}});
         }),
         decoderError(R"({"Nonce":"n"})", WelcomeMessage{})},
        {"welcome_for_another_nonce", Trust::pairingNoKeys,
         [](ScriptedTeacher& teacher) {
             auto session = teacher.challengeAndHello();
             ASSERT_TRUE(session);
             // The nonce is replaced only after the hello, so the welcome is built for a challenge
             // this student never answered. The packet itself is well formed; what fails is the
             // proof, with the same reason as a wrong shared key.
             session->nonce = Security::createNonce();
             teacher.send(Packet::json(PacketType::welcome, teacher.welcomeFor(*session, {})));
         },
         "教师机身份校验失败，请检查共享密钥。"},
        {"wrong_shared_key", Trust::pairingNoKeys,
         [](ScriptedTeacher& teacher) {
             welcomeWith(teacher, {.sharedKey = "Another-Room-Key-2031"});
         },
         "教师机身份校验失败，请检查共享密钥。"},
        {"version_2", Trust::teacherKeyByAdmin,
         [](ScriptedTeacher& teacher) { welcomeWith(teacher, {.version = 2}); },
         "教师端版本过旧，请升级至 Sonorvale 2.6+ 加密版本。"},
        {"version_absent_counts_as_1", Trust::teacherKeyByAdmin,
         [](ScriptedTeacher& teacher) { welcomeWith(teacher, {.version = std::nullopt}); },
         "教师端版本过旧，请升级至 Sonorvale 2.6+ 加密版本。"},
        {"admin_locked_other_key", Trust::otherKeyByAdmin,
         [](ScriptedTeacher& teacher) { welcomeWith(teacher, {}); },
         "教师机未通过公钥校验（本机只信任已配置的教师机）。"},
        {"admin_locked_unsigned_welcome", Trust::teacherKeyByAdmin,
         [](ScriptedTeacher& teacher) { welcomeWith(teacher, {.withKey = false}); },
         "教师机未通过公钥校验（本机只信任已配置的教师机）。"},
        {"pairing_allowed_no_teacher_key", Trust::pairingNoKeys,
         [](ScriptedTeacher& teacher) { welcomeWith(teacher, {.withKey = false}); },
         "教师机缺少有效的数字签名或 TLS 证书绑定校验失败，已拒绝连接。"},
        {"pairing_allowed_bad_signature", Trust::pairingNoKeys,
         [](ScriptedTeacher& teacher) { welcomeWith(teacher, {.tamperSignature = true}); },
         "教师机缺少有效的数字签名或 TLS 证书绑定校验失败，已拒绝连接。"},
        {"no_keys_and_pairing_disabled", Trust::noKeysNoPairing,
         [](ScriptedTeacher& teacher) { welcomeWith(teacher, {}); },
         "本机未配置可信教师公钥且已禁用配对，已拒绝连接。"},
    };
}

// GoogleTest builds a new fixture object for each row, so each one starts with its own student,
// teacher and empty event log.
class HandshakeOutcome : public ::testing::TestWithParam<HandshakeCase> {
  protected:
    StudentSide student;
    ScriptedTeacher teacher;
};

TEST_P(HandshakeOutcome, EndsWithTheExactReason) {
    const HandshakeCase& c = GetParam();
    // The student has to be connecting before the script runs, because the script waits for it on
    // this thread.
    auto& connection = student.connect(teacher.port(), configFor(c.trust, teacher));
    c.teacher(teacher);
    auto end = student.waitForEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->reason, c.reason);

    auto events = student.log.events();
    // The end has been seen, so the log cannot be empty here. Disconnected must be the last event
    // and occur once, however the handshake went.
    EXPECT_TRUE(std::holds_alternative<Disconnected>(events.back()));
    EXPECT_EQ(student.log.count<Disconnected>(), 1u);
    EXPECT_EQ(student.log.count<Connected>(), c.connects ? 1u : 0u);
    if (c.connects) {
        EXPECT_EQ(std::get<Connected>(events.front()).host, "127.0.0.1");
        // This is checked for the unverified pairing row too: the session reports the key the
        // teacher presented even while that key is not trusted. Both accessors are read after the
        // connection has ended.
        EXPECT_EQ(connection.sessionTeacherKey(), teacher.publicKey());
    }
    EXPECT_EQ(connection.teacherVerified(), c.verified);
}

// The row name becomes part of the test name, which is why names are unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, HandshakeOutcome, ::testing::ValuesIn(handshakeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class Handshake : public ::testing::Test {
  protected:
    StudentSide student;
    ScriptedTeacher teacher;
};

TEST_F(Handshake, HelloCarriesTheProofAndTheStudentsFacts) {
    AppConfig config = testing::roomConfig({teacher.publicKey()});
    student.connect(teacher.port(), config);
    auto session = teacher.challengeAndHello();
    ASSERT_TRUE(session);
    const HelloMessage& hello = session->hello;
    // The proof is recomputed from what the teacher knows: the nonce it sent, the machine name in
    // the hello and its own certificate's hash. Covering the certificate ties the proof to this
    // TLS connection, so it would not verify behind another certificate.
    EXPECT_TRUE(Security::verify(
        ScriptedTeacher::sharedKey,
        Security::studentHello(session->nonce, hello.MachineName, teacher.certSha256()),
        hello.Auth));
    EXPECT_EQ(hello.Version, 3);
    EXPECT_EQ(hello.Platform, "macos");
    EXPECT_EQ(hello.AppVersion, "2.8.6");
    EXPECT_EQ(hello.StudentNonce->size(), 44u);
    ASSERT_TRUE(hello.Capabilities);
    EXPECT_EQ(hello.Capabilities->back(), "managed-power");  // admin keys, power allowed
    // No profile was passed to connect, so both fields must be absent, not empty strings.
    EXPECT_FALSE(hello.StudentName);
    EXPECT_FALSE(hello.SeatNumber);
}

TEST_F(Handshake, AdminKeyMismatchSendsOneKeyMismatchStatusAndNoConnected) {
    student.connect(teacher.port(), configFor(Trust::otherKeyByAdmin, teacher));
    // This succeeds although the student is about to refuse: it covers the teacher's side of the
    // exchange, and the key check happens on the student's side afterwards.
    ASSERT_TRUE(teacher.handshake());
    auto end = student.waitForEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->reason, "教师机未通过公钥校验（本机只信任已配置的教师机）。");
    EXPECT_EQ(student.log.count<Connected>(), 0u);
    EXPECT_EQ(student.log.events().size(), 1u);

    // The status was sent before the student closed, so it can still be read after the end has
    // been logged.
    auto status = teacher.nextPacket();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->type, PacketType::studentStatus);
    // The whole message is compared, so an extra field would fail as well. Keys are reported as
    // configured while the teacher is not verified; together with the note, that tells the teacher
    // why it was turned away.
    EXPECT_EQ(status->decode<StudentStatusMessage>(),
              (StudentStatusMessage{.Note = std::string(StatusNotes::keyMismatch),
                                    .TeacherVerified = false,
                                    .PublicKeysConfigured = true,
                                    .HandRaised = false,
                                    .AppVersion = "2.8.6"}));
    EXPECT_TRUE(teacher.waitForStudentClose());
    EXPECT_FALSE(teacher.nextPacket(200ms));
}

TEST_F(Handshake, ConfiguredKeysAreComparedTrimmedAndCaseSensitive) {
    struct Case {
        const char* name;
        std::string configured;
        bool verified;
    };
    // The key comes from the fixture's teacher while each case talks to a ScriptedTeacher of its
    // own. The two verified cases therefore hold only as long as these teachers all present the
    // same key.
    const std::string key = teacher.publicKey();
    std::string otherCase = key;
    // Flips the case of the first letter only and then stops, so the text keeps its length and
    // differs in a single character. The casts are needed because isalpha and islower are
    // undefined for negative char values.
    for (char& c : otherCase) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            c = std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c);
            break;
        }
    }
    for (const Case& c : {Case{"trailing space", key + " ", true},
                          Case{"tabs and spaces around", "\t " + key + "\t", true},
                          Case{"letter case differs", otherCase, false}}) {
        SCOPED_TRACE(c.name);
        StudentSide caseStudent;
        ScriptedTeacher caseTeacher;
        AppConfig config = testing::roomConfig({c.configured});
        auto& connection = caseStudent.connect(caseTeacher.port(), config);
        ASSERT_TRUE(caseTeacher.handshake());
        // An accepted session stays up until someone ends it, so it is cancelled here. A refused
        // one ends by itself, and waitForEnd serves both.
        if (c.verified) {
            ASSERT_TRUE(caseStudent.log.waitFor<Connected>());
            EXPECT_TRUE(connection.teacherVerified());
            connection.cancel();
        }
        auto end = caseStudent.waitForEnd();
        ASSERT_TRUE(end);
        if (!c.verified) {
            EXPECT_EQ(end->reason, "教师机未通过公钥校验（本机只信任已配置的教师机）。");
        }
    }
}

TEST_F(Handshake, FirstStatusReportCarriesTrustAndProfile) {
    AppConfig config = testing::roomConfig({teacher.publicKey()});
    student.connect(teacher.port(), config,
                    {.adminLockedKeys = true, .profile = StudentProfile("林小雨", "12")});
    ASSERT_TRUE(teacher.handshake());
    auto status = teacher.nextPacket();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->type, PacketType::studentStatus);
    // Note is left unset in the expected value, so a report for a verified teacher must not carry
    // one.
    EXPECT_EQ(status->decode<StudentStatusMessage>(),
              (StudentStatusMessage{.TeacherVerified = true,
                                    .PublicKeysConfigured = true,
                                    .HandRaised = false,
                                    .StudentName = "林小雨",
                                    .SeatNumber = "12",
                                    .AppVersion = "2.8.6"}));
}

// Both runs send the same packets over loopback, so the teacher counts as being on this machine
// each time. Only allowLocalPresentation differs.
TEST_F(Handshake, TeacherOnThisMachineGetsTheNoteUnlessTestModeAllowsIt) {
    for (bool allowLocal : {false, true}) {
        SCOPED_TRACE(allowLocal ? "windowed test mode" : "normal");
        StudentSide caseStudent;
        ScriptedTeacher caseTeacher;
        AppConfig config = testing::roomConfig({caseTeacher.publicKey()});
        auto& connection =
            caseStudent.connect(caseTeacher.port(), config,
                                {.adminLockedKeys = true, .allowLocalPresentation = allowLocal});
        ASSERT_TRUE(caseTeacher.handshake());
        ASSERT_TRUE(caseStudent.log.waitFor<Connected>());
        caseTeacher.send(Packet{PacketType::start, {}});
        caseTeacher.send(Packet{PacketType::frame, toBytes("ts")});
        caseTeacher.send(Packet{PacketType::stop, {}});
        caseTeacher.send(Packet{PacketType::ping, {}});
        ASSERT_TRUE(caseTeacher.nextPacket());  // status
        ASSERT_TRUE(caseTeacher.nextPacket());  // ping answer: everything before it was handled
        connection.cancel();
        ASSERT_TRUE(caseStudent.waitForEnd());

        auto events = caseStudent.log.events();
        if (allowLocal) {
            // Connected, Start, Frame, Stop and Disconnected, in the order the teacher sent the
            // packets.
            ASSERT_EQ(events.size(), 5u);
            EXPECT_TRUE(std::holds_alternative<ConnectionEvents::Start>(events[1]));
            EXPECT_TRUE(std::holds_alternative<ConnectionEvents::Frame>(events[2]));
            EXPECT_TRUE(std::holds_alternative<ConnectionEvents::Stop>(events[3]));
        } else {
            // Connected, Note and Disconnected. The start, frame and stop together leave just one
            // note, and none of them comes through as an event.
            ASSERT_EQ(events.size(), 3u);
            EXPECT_EQ(std::get<ConnectionEvents::Note>(events[1]).text,
                      "已连接本机教师端，本机学生端不接收同屏。");
        }
    }
}

// The teacher stops after the hello, so the student is still waiting for a welcome when it is
// cancelled. The second cancel must not add another end, and the missing reason sets a local
// cancel apart from an ending caused by the teacher.
TEST_F(Handshake, CancelDuringTheHandshakeEndsOnceWithoutReason) {
    auto& connection = student.connect(teacher.port(), testing::roomConfig({}));
    ASSERT_TRUE(teacher.challengeAndHello());
    connection.cancel();
    connection.cancel();
    auto end = student.waitForEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->reason, std::nullopt);
    EXPECT_TRUE(teacher.waitForStudentClose());
    // Whatever the teacher still sends changes nothing: once the connection's queue has run
    // everything before a marker, the end is still its only event.
    teacher.send(Packet{PacketType::ping, {}});
    student.queue.sync([] {});
    EXPECT_EQ(student.log.events().size(), 1u);
}

}  // namespace
}  // namespace sonorvale
