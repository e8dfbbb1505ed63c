// What the journal says when StudentConnection drops a packet or a command without an event:
// one line naming the reason, the teacher's text cleaned, a flood of one kind held to a few
// lines, and no secret of the session in any line.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "core/protocol/file_chunk_codec.hpp"
#include "core/protocol/teacher_pairing.hpp"
#include "core/support/repeated_log_lines.hpp"
#include "tests/integration/connection/support/movable_clock.hpp"
#include "tests/integration/connection/support/session_fixture.hpp"
#include "tests/support/captured_log.hpp"

namespace sonorvale {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::ScriptedTeacher;
using testing::SessionFixture;

// Catches the lines from before the connection starts until after its queue has stopped.
struct WithJournal {
    CapturedLog journal;
};

using TeacherSession = ScriptedTeacher::Session;

// WithJournal has to stay the first base: bases are built in the order listed and destroyed in
// reverse, so the journal is already catching when SessionFixture starts and still there while it
// shuts down. As a plain member of this class it would be built after the session and gone before
// it.
class JournalFixture : public WithJournal, public SessionFixture {
  protected:
    // The connection's own lines about what it dropped, in order.
    std::vector<CapturedLog::Line> droppedLines() const {
        std::vector<CapturedLog::Line> lines;
        for (auto& line : journal.lines()) {
            if (line.message.starts_with("teacher 127.0.0.1: ")) lines.push_back(std::move(line));
        }
        return lines;
    }
};

// Sends the command exactly as it stands and signs nothing, so a caller can spoil a field or the
// signature first and have that reach the student.
void sendCommand(ScriptedTeacher& teacher, const CommandMessage& command) {
    teacher.send(Packet::json(PacketType::command, command));
}

void sendUnsigned(ScriptedTeacher& teacher, const TeacherSession& session, std::int64_t seq,
                  std::string name, std::optional<std::string> payload = {}) {
    // The command is built complete and then loses its signature alone, so the missing signature
    // is the one reason left for refusing it.
    auto command = teacher.command(session, seq, std::move(name), {}, std::move(payload));
    command.Signature.clear();
    sendCommand(teacher, command);
}

// Confirm is computed over the same pair id that goes into PairId, together with the code, both
// nonces and the teacher's key and certificate digest; change the id in one place and the two no
// longer agree. The session's hello must carry a StudentNonce.
PairRequestMessage pairRequest(const ScriptedTeacher& teacher, const TeacherSession& session,
                               const std::string& code) {
    return {.PairId = "pair-1",
            .TeacherName = "讲台",
            .ExpiresInSeconds = 60,
            .Confirm = TeacherPairing::teacherConfirm(code, "pair-1", session.nonce,
                                                      *session.hello.StudentNonce,
                                                      teacher.publicKey(), teacher.certSha256())};
}

// Who the teacher is to the student.
enum class TeacherStanding {
    adminKey,    // verified through an administrator-configured key
    unverified,  // accepted unverified under pairing
};

struct DroppedCase {
    const char* name;
    TeacherStanding standing;
    std::function<void(ScriptedTeacher&, const TeacherSession&)> send;
    Log::Level level;
    std::string line;  // after "teacher 127.0.0.1: "
};

void PrintTo(const DroppedCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<DroppedCase> droppedCases() {
    using Level = Log::Level;
    using Teacher = ScriptedTeacher;
    return {
        {"undecodable_command", TeacherStanding::adminKey,
         [](Teacher& t, const TeacherSession&) {
             t.send(Packet{PacketType::command, toBytes("{\"Seq\":\"1\",\"Name\":\"display\"}")});
         },
         Level::info,
         "dropped a command that cannot be read: 无法读取 CommandMessage：字段 Seq 应为整数。"},
        {"replayed_sequence_number", TeacherStanding::adminKey,
         [](Teacher& t, const TeacherSession& s) {
             // The first command is accepted and leaves no line, but it raises the highest number
             // seen to 4. The second is a different, signed command and still counts as a replay,
             // because 4 is not above 4: the numbering runs across command names.
             sendCommand(t, t.command(s, 4, "clear_hand", {}, {}));
             sendCommand(t, t.command(s, 4, "display", "window", {}));
         },
         Level::info, "dropped command display #4: a replay, its sequence number is not above 4"},
        {"unsigned_display", TeacherStanding::adminKey,
         [](Teacher& t, const TeacherSession& s) { sendUnsigned(t, s, 1, "display"); }, Level::info,
         "dropped command display #1: not signed by a trusted teacher key"},
        {"display_from_unverified_teacher", TeacherStanding::unverified,
         [](Teacher& t, const TeacherSession& s) {
             sendCommand(t, t.command(s, 1, "display", {}, {}));
         },
         Level::info, "dropped command display #1: the teacher's key is not verified"},
        {"unsigned_clear_hand", TeacherStanding::adminKey,
         [](Teacher& t, const TeacherSession& s) { sendUnsigned(t, s, 2, "clear_hand"); },
         Level::info, "dropped command clear_hand #2: not signed by a trusted teacher key"},
        {"unsigned_reminder", TeacherStanding::adminKey,
         [](Teacher& t, const TeacherSession& s) { sendUnsigned(t, s, 3, "remind", "交作业"); },
         Level::info, "dropped command remind #3: not signed by a trusted teacher key"},
        {"blank_reminder", TeacherStanding::adminKey,
         [](Teacher& t, const TeacherSession& s) {
             // U+200B has no width but is not an ordinary space, so trimming spaces alone would
             // leave a text that looks empty on screen.
             sendCommand(t, t.command(s, 1, "remind", {}, " \u200b "));
         },
         Level::info, "dropped command remind #1: the reminder has no text"},
        {"unknown_command_named_to_forge_lines", TeacherStanding::adminKey,
         [](Teacher& t, const TeacherSession& s) {
             // A raw line break would start a second line in the journal, and the escape sequence
             // and U+202E could change how a terminal shows it. In the expected line the break and
             // the escape character together leave one space and U+202E leaves nothing, so the
             // name reads reboot [2Jforged.
             sendCommand(t, t.command(s, 1, "reboot\n\x1b[2J\u202eforged", {}, {}));
         },
         Level::debug, "ignored command reboot [2Jforged #1: unknown to this student"},
        {"undecodable_file_offer", TeacherStanding::adminKey,
         [](Teacher& t, const TeacherSession& s) {
             sendCommand(t, t.command(s, 1, "file_offer", {}, "[1,2]"));
         },
         Level::info, "dropped command file_offer #1: its file offer cannot be read"},
        {"file_chunk_without_transfer", TeacherStanding::adminKey,
         [](Teacher& t, const TeacherSession&) {
             t.send(Packet{PacketType::fileChunk,
                           *FileChunkCodec::encode("transfer-1", 0, toBytes("x"))});
         },
         Level::debug, "dropped a file chunk: no file is being received"},
        {"frame_from_unverified_teacher", TeacherStanding::unverified,
         [](Teacher& t, const TeacherSession&) {
             t.send(Packet{PacketType::frame, toBytes("frame")});
         },
         Level::debug, "dropped a video frame: the teacher's key is not verified"},
        {"undecodable_pairing_request", TeacherStanding::unverified,
         [](Teacher& t, const TeacherSession&) {
             t.send(Packet{PacketType::pairRequest, toBytes("[]")});
         },
         Level::info, "dropped a pairing request that cannot be read: 数据不是 JSON 对象。"},
        {"pairing_request_with_administrator_keys", TeacherStanding::adminKey,
         [](Teacher& t, const TeacherSession& s) {
             // A sound request with a matching Confirm: it is refused for the student's
             // configuration, not for its content.
             t.send(Packet::json(PacketType::pairRequest, pairRequest(t, s, "482913")));
         },
         Level::info, "dropped a pairing request: the administrator configured the teacher keys"},
    };
}

class DroppedTable : public JournalFixture, public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(DroppedTable, WritesOneCleanLineNamingTheReason) {
    const DroppedCase& c = GetParam();
    auto session =
        establish(c.standing == TeacherStanding::adminKey ? Trust::adminKey : Trust::pairedCapable);
    c.send(teacher, session);
    // Handling goes on apart from this thread, so the journal may be read only after the round
    // trip shows that what was sent has been dealt with.
    roundTrip();
    // Comparing the whole list also fails on a second line or a wrong level, which a search for
    // the text would let pass.
    EXPECT_EQ(droppedLines(), (std::vector<CapturedLog::Line>{{Log::Area::connection, c.level,
                                                               "teacher 127.0.0.1: " + c.line}}));
    EXPECT_FALSE(journal.mentions(ScriptedTeacher::sharedKey));
}

INSTANTIATE_TEST_SUITE_P(Rows, DroppedTable, ::testing::ValuesIn(droppedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class DroppedLines : public JournalFixture {
  protected:
    // The connection takes its time from this clock, so a test can let a window pass without
    // sleeping.
    testing::MovableClock clock;
};

TEST_F(DroppedLines, AFloodOfOneKindWritesAFewLinesThenTheCount) {
    auto session = establish(Trust::adminKey, {.tuning = clock.tuning()});
    for (int seq = 1; seq <= 200; ++seq) sendUnsigned(teacher, session, seq, "display");
    // Number 1 comes after 200 here, yet the line expected below names the missing signature and
    // not a replay.
    sendUnsigned(teacher, session, 1, "clear_hand");
    roundTrip();
    auto lines = droppedLines();
    // The 200 lines differ in their sequence numbers but count as one kind, so they fill that
    // kind's quota and no more; the extra one is clear_hand.
    ASSERT_EQ(lines.size(), RepeatedLogLines::copiesPerWindow + 1u);
    EXPECT_EQ(lines.back().message,
              "teacher 127.0.0.1: dropped command clear_hand #1: not signed by a trusted teacher "
              "key")
        << "another kind is written during the flood";

    clock.advance(RepeatedLogLines::window);
    // The end of the window writes no line by itself; the next line of the same kind carries the
    // number of those held back. With a quota of 5, for instance, it would say 195.
    sendUnsigned(teacher, session, 201, "display");
    roundTrip();
    lines = droppedLines();
    ASSERT_EQ(lines.size(), RepeatedLogLines::copiesPerWindow + 2u);
    EXPECT_EQ(lines.back().message,
              "teacher 127.0.0.1: dropped command display #201: not signed by a trusted teacher "
              "key (" +
                  std::to_string(200 - RepeatedLogLines::copiesPerWindow) +
                  " more like it were not logged)");
}

TEST_F(DroppedLines, NoSecretOfTheSessionReachesTheJournal) {
    const std::string code = "482913";
    auto session = establish(Trust::pairedCapable);
    auto request = pairRequest(teacher, session, code);
    teacher.send(Packet::json(PacketType::pairRequest, request));
    // The code answers a request the student already knows, so submitting has to wait for it.
    ASSERT_TRUE(student.log.waitFor<ConnectionEvents::PairRequested>());
    auto submit = [&](const std::string& typed) {
        std::atomic<bool> done = false;
        student.connection->submitPairCode("pair-1", typed, "讲台",
                                           [&](PairOutcome) { done = true; });
        // The outcome is delivered through the main queue, so that has to be pumped here. The
        // callback also holds done by reference, which must outlive it.
        EXPECT_TRUE(student.mainQueue->pumpUntil([&] { return done.load(); }));
    };
    submit("135790");
    submit(code);
    auto proof = teacher.nextPacket();
    ASSERT_TRUE(proof && proof->type == PacketType::pairProof);
    auto proofMessage = proof->decode<PairProofMessage>();
    ASSERT_TRUE(proofMessage);

    // Once trusted, the same request again and commands that are dropped.
    teacher.send(Packet::json(PacketType::pairRequest, request));
    // One signed command sent twice: the first copy is accepted and leaves no line, the second is
    // a replay of number 1.
    auto signedCommand = teacher.command(session, 1, "clear_hand", {}, {});
    sendCommand(teacher, signedCommand);
    sendCommand(teacher, signedCommand);
    auto forged = teacher.command(session, 2, "display", {}, {});
    // Changed after signing, so the signature no longer fits. Number 2 is above 1, which rules out
    // a replay as the reason.
    forged.Mode = "window";
    sendCommand(teacher, forged);
    roundTrip();

    std::vector<std::string> dropped;
    for (const auto& line : droppedLines()) dropped.push_back(line.message);
    EXPECT_EQ(dropped,
              (std::vector<std::string>{
                  "teacher 127.0.0.1: dropped a pairing request: the teacher is already trusted",
                  "teacher 127.0.0.1: dropped command clear_hand #1: a replay, its sequence number "
                  "is not above 1",
                  "teacher 127.0.0.1: dropped command display #2: not signed by a trusted teacher "
                  "key"}));
    for (const std::string& secret :
         {std::string(ScriptedTeacher::sharedKey), session.hello.Auth, code, std::string("135790"),
          request.Confirm, proofMessage->Proof, signedCommand.Signature, forged.Signature}) {
        // The search covers the whole journal, not just the dropped lines above.
        EXPECT_FALSE(journal.mentions(secret)) << secret;
    }
}

}  // namespace
}  // namespace sonorvale
