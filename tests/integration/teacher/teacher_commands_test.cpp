// Signed commands and the teacher's side of pairing, checked with the student-side verifiers.

#include <gtest/gtest.h>

#include "core/protocol/session_messages.hpp"
#include "core/protocol/teacher_key.hpp"
#include "core/protocol/teacher_pairing.hpp"
#include "tests/integration/teacher/support/teacher_fixture.hpp"

namespace sonorvale::testing {
namespace {

// Gives each test a running teacher and one student that has already been welcomed, so a command
// performed first thing has someone to reach.
class TeacherCommands : public TeacherFixture {
  protected:
    void SetUp() override {
        startTeacher();
        student = connectStudent();
    }
    CommandMessage command(std::size_t index) {
        // The index counts command packets from 0 as they arrive, replayed ones included, and is
        // unrelated to `Seq`.
        auto packet = student->waitFor(PacketType::command, index);
        EXPECT_TRUE(packet) << "no command " << index;
        // ASSERT macros need a void function, so this helper records the failure and hands back an
        // empty message, which lets the test carry on without reading a missing packet.
        if (!packet) return {};
        auto decoded = packet->decode<CommandMessage>();
        EXPECT_TRUE(decoded) << decoded.error();
        return decoded.value_or(CommandMessage{});
    }
    // The check a student makes: the command's own fields under this connection's nonces.
    bool verifies(const CommandMessage& command) {
        // Uses the fields as received, not as requested, so a field altered after signing makes
        // this false. The nonces make a signature from another connection fail as well.
        return TeacherKey::verify(
            teacher->publicKey(),
            TeacherKey::commandMessage(student->challengeNonce(), student->studentNonce(),
                                       command.Seq, command.Name, command.Mode, command.Payload),
            command.Signature);
    }
    // Outlives the teacher, which TearDown resets before the fixture's members are destroyed.
    std::unique_ptr<TestStudent> student;
};

TEST_F(TeacherCommands, SignsEachCommandForThisConnectionWithRisingSequenceNumbers) {
    // `payload=` takes the rest of the line, so the space before the b belongs to the payload.
    perform("command open_url payload=https://www.example.com/a b");
    perform("command display mode=window");
    // An explicit number also moves the counter: the sequence runs 1, 2, 41 and then 42 for the
    // next command, not 3.
    perform("command shutdown seq=41");
    perform("command remind");

    auto url = command(0);
    EXPECT_EQ(url.Seq, 1);
    EXPECT_EQ(url.Name, "open_url");
    EXPECT_EQ(url.Payload, "https://www.example.com/a b");
    EXPECT_FALSE(url.Mode);
    EXPECT_TRUE(verifies(url));

    auto display = command(1);
    EXPECT_EQ(display.Seq, 2);
    EXPECT_EQ(display.Mode, "window");
    EXPECT_FALSE(display.Payload);
    EXPECT_TRUE(verifies(display));

    EXPECT_EQ(command(2).Seq, 41);
    EXPECT_TRUE(verifies(command(2)));
    EXPECT_EQ(command(3).Seq, 42);
    EXPECT_TRUE(verifies(command(3)));
    EXPECT_TRUE(lines.waitFor("command-sent: #1 127.0.0.1 test-student seq=41 shutdown"));
}

TEST_F(TeacherCommands, UnsignedAndTamperedCommandsFailTheStudentsCheck) {
    struct Case {
        const char* line;
        const char* changed;  // which field no longer matches the signature
    };
    // Each line sends one command, so a row's position is also its packet index. The checks after
    // the loop rely on this order.
    const Case cases[] = {
        {"command remind unsigned payload=下课", "signature empty"},
        {"command remind tampered payload=下课", "payload"},
        {"command display tampered mode=window", "mode"},
        {"command clear_hand tampered", "seq"},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].line);
        perform(cases[index].line);
        auto sent = command(index);
        EXPECT_FALSE(verifies(sent)) << cases[index].changed;
    }
    // An unsigned command has an empty signature, while a tampered one keeps its signature and has
    // a field changed: the payload gains a space and the mode an x.
    EXPECT_TRUE(command(0).Signature.empty());
    EXPECT_EQ(command(1).Payload, "下课 ");
    EXPECT_EQ(command(2).Mode, "windowx");
    EXPECT_FALSE(command(3).Signature.empty());
}

TEST_F(TeacherCommands, ReplaySendsTheLastCommandPacketUnchanged) {
    perform("command remind payload=一");
    perform("replay");
    auto first = student->waitFor(PacketType::command, 0);
    auto again = student->waitFor(PacketType::command, 1);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->payload, again->payload);
    perform("command remind payload=二");
    // The replay used up no sequence number: the packets carry 1, 1 and 2.
    EXPECT_EQ(command(2).Seq, 2);
}

// Adds the student's half of pairing to the same setup, computing proofs and checking
// confirmations with the nonces, public key and certificate digest of the live connection.
class TeacherPairingSide : public TeacherCommands {
  protected:
    PairRequestMessage request(std::size_t index = 0) {
        auto packet = student->waitFor(PacketType::pairRequest, index);
        EXPECT_TRUE(packet);
        if (!packet) return {};
        return packet->decode<PairRequestMessage>().value_or(PairRequestMessage{});
    }
    // Holds only if the teacher computed its confirmation from the same code, pair id and
    // connection values as given here.
    bool confirmHolds(const std::string& code, const PairRequestMessage& request) {
        return TeacherPairing::verifyTeacherConfirm(code, request.PairId, student->challengeNonce(),
                                                    student->studentNonce(), teacher->publicKey(),
                                                    student->certSha256(), request.Confirm);
    }
    // Sends whatever code and id it is given, so a test can also provoke a refusal.
    void sendProof(const std::string& code, const std::string& pairId) {
        student->send(Packet::json(
            PacketType::pairProof,
            PairProofMessage{.PairId = pairId,
                             .Proof = TeacherPairing::studentProof(
                                 code, pairId, student->challengeNonce(), student->studentNonce(),
                                 teacher->publicKey(), student->certSha256())}));
    }
};

TEST_F(TeacherPairingSide, ConfirmsTheCodeItShowsAndChecksTheStudentsProof) {
    perform("pair code=004217 id=lesson-3 name=三年二班 expires=60");
    auto sent = request();
    EXPECT_EQ(sent.PairId, "lesson-3");
    EXPECT_EQ(sent.TeacherName, "三年二班");
    EXPECT_EQ(sent.ExpiresInSeconds, 60);
    EXPECT_TRUE(confirmHolds("004217", sent));
    // A separator in the typed code makes no difference, but one wrong digit does.
    EXPECT_TRUE(confirmHolds("004-217", sent));
    EXPECT_FALSE(confirmHolds("004218", sent));

    // A wrong code, then a wrong id, then the right pair: the last one still succeeds, so the
    // refusals before it do not end the pairing.
    sendProof("004218", "lesson-3");
    sendProof("004217", "another-id");
    sendProof("004217", "lesson-3");
    EXPECT_TRUE(lines.waitFor("pair-proof: #1 127.0.0.1 test-student invalid lesson-3"));
    EXPECT_TRUE(lines.waitFor("pair-proof: #1 127.0.0.1 test-student invalid another-id"));
    EXPECT_TRUE(lines.waitFor("pair-proof: #1 127.0.0.1 test-student verified lesson-3"));
    // Read after all three report lines have been seen, since the proofs reach the teacher
    // asynchronously and the counts could otherwise be too low.
    auto seen = teacher->sessions().at(0);
    EXPECT_EQ(seen.pairProofsVerified, 1);
    EXPECT_EQ(seen.pairProofsRefused, 2);
}

TEST_F(TeacherPairingSide, DrawsAFreshCodeAndIdAndPrintsThem) {
    perform("pair");
    auto line = lines.waitFor("pair-code: ");
    ASSERT_TRUE(line);
    // "pair-code: NNNNNN pair-id: XXXXXXXXXXXXXXXX"
    ASSERT_EQ(line->size(), 11 + 6 + 10 + 16) << *line;
    // The label "pair-code: " fills positions 0 to 10 and the code 11 to 16. The ten characters of
    // " pair-id: " follow, so the id starts at 27.
    std::string code = line->substr(11, 6);
    std::string pairId = line->substr(27);
    auto sent = request();
    EXPECT_EQ(sent.PairId, pairId);
    // With neither name nor expiry on the control line, these are the defaults.
    EXPECT_EQ(sent.TeacherName, "开发教师机");
    EXPECT_EQ(sent.ExpiresInSeconds, 120);
    EXPECT_TRUE(confirmHolds(code, sent));
}

TEST_F(TeacherPairingSide, AWrongConfirmationDoesNotMatchTheShownCode) {
    // The code stays as given and only the confirmation is spoiled, so the check must fail even
    // with the right code.
    perform("pair code=123456 wrong-confirm");
    EXPECT_FALSE(confirmHolds("123456", request()));
}

}  // namespace
}  // namespace sonorvale::testing
