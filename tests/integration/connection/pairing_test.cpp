// Pairing through StudentConnection: the teacher's request, the codes the student types, the
// trusted-teachers store and the proof sent back, over loopback TLS.

#include <gtest/gtest.h>

#include <atomic>

#include "core/config/trusted_teachers.hpp"
#include "core/protocol/teacher_pairing.hpp"
#include "tests/integration/connection/support/movable_clock.hpp"
#include "tests/integration/connection/support/session_fixture.hpp"

namespace sonorvale {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedTeacher;
using testing::SessionFixture;
using testing::StudentSide;
using Kind = PairOutcome::Kind;

class Pairing : public SessionFixture {
  protected:
    // Connects with pairing possible but the teacher's key not yet trusted. The tuning is always
    // replaced by that of the movable clock, so a tuning passed in by a caller is lost; in return,
    // tests can reach an expiry without waiting.
    ScriptedTeacher::Session connectUnverified(StudentSide::Setup setup = {}) {
        setup.tuning = clock.tuning();
        return establish(Trust::pairedCapable, std::move(setup));
    }

    // Builds a request the student should accept. The confirmation covers the code, the pair id,
    // both nonces, the teacher's key and its certificate hash, so it fits this session only. The
    // name deliberately carries outer spaces and a zero-width space, which the student has to
    // remove.
    PairRequestMessage request(const ScriptedTeacher::Session& session, std::string pairId,
                               std::int64_t expiresIn = 120) {
        return {.PairId = pairId,
                .TeacherName = " 三年二班\u200b讲台电脑 ",
                .ExpiresInSeconds = expiresIn,
                .Confirm = TeacherPairing::teacherConfirm(
                    code, pairId, session.nonce, *session.hello.StudentNonce, teacher.publicKey(),
                    teacher.certSha256())};
    }
    // The tests read the event log or submit a code straight after this call. The round trip is
    // what makes sure the student has handled the request by then.
    void sendRequest(const PairRequestMessage& message) {
        teacher.send(Packet::json(PacketType::pairRequest, message));
        roundTrip();
    }

    // Submits from this thread and pumps the main queue until the completion has run; fails
    // the test unless it ran exactly once, on this thread.
    PairOutcome submit(const std::string& pairId, const std::string& typed,
                       const std::string& name = "物理实验室") {
        // The counter and the result are shared with the callback by value, so they stay alive
        // even if pumping gives up and the completion runs after this method has returned. The
        // counter is atomic so that a call from a wrong thread is still counted properly.
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto outcome = std::make_shared<PairOutcome>();
        auto caller = std::this_thread::get_id();
        student.connection->submitPairCode(pairId, typed, name, [=](PairOutcome result) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            ++*calls;
            *outcome = result;
        });
        EXPECT_TRUE(student.mainQueue->pumpUntil([&] { return *calls > 0; }));
        // Pumping once more gives a second completion the chance to run, so that the count below
        // can catch it.
        student.mainQueue->pump();
        EXPECT_EQ(*calls, 1);
        return *outcome;
    }

    // Returns the ids in the order the prompts were raised and keeps duplicates, so a request that
    // prompted twice would show up twice.
    std::vector<std::string> pairRequests() {
        std::vector<std::string> ids;
        for (const auto& event : student.log.events()) {
            if (auto* asked = std::get_if<ConnectionEvents::PairRequested>(&event)) {
                ids.push_back(asked->request.pairId);
            }
        }
        return ids;
    }

    std::filesystem::path storeFile() const {
        return student.configFolder() / "Sonorvale" / "trusted-teachers.json";
    }

    const std::string code = "482913";
    testing::MovableClock clock;
};

TEST_F(Pairing, RightCodeTrustsTheTeacherStoresItsKeyAndProvesItBack) {
    auto session = connectUnverified();
    // Taken before the request is sent. The expiry must then lie between this moment plus 120 s
    // and the moment of the check plus 120 s, whenever the student handled the packet.
    auto before = std::chrono::steady_clock::now();
    sendRequest(request(session, "pair-1"));
    auto asked = student.log.waitFor<ConnectionEvents::PairRequested>();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->request.pairId, "pair-1");
    // The outer spaces and the zero-width space put in by request() are gone.
    EXPECT_EQ(asked->request.teacherName, "三年二班讲台电脑");
    EXPECT_EQ(asked->request.host, "127.0.0.1");
    EXPECT_EQ(asked->request.teacherKey, teacher.publicKey());
    EXPECT_GE(asked->request.expiresAt, before + 120s);
    EXPECT_LE(asked->request.expiresAt, std::chrono::steady_clock::now() + 120s);

    // Spaces and hyphens in the typed code are ignored: " 48-29 13 " counts as 482913.
    EXPECT_EQ(submit("pair-1", " 48-29 13 "), PairOutcome::success());
    EXPECT_TRUE(student.connection->teacherVerified());
    auto stored = TrustedTeachers::loadEntries(storeFile());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Key, teacher.publicKey());
    // The store keeps the name given with the code, not the one the teacher sent.
    EXPECT_EQ(stored[0].Name, "物理实验室");

    auto proof = teacher.nextPacket();
    ASSERT_TRUE(proof);
    ASSERT_EQ(proof->type, PacketType::pairProof);
    auto message = proof->decode<PairProofMessage>();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->PairId, "pair-1");
    // The proof is checked against the same session values the request's confirmation was made
    // from, so it shows that the student knew the code in this very session.
    EXPECT_TRUE(TeacherPairing::verifyStudentProof(code, "pair-1", session.nonce,
                                                   *session.hello.StudentNonce, teacher.publicKey(),
                                                   teacher.certSha256(), message->Proof));

    // From now on this connection's teacher is trusted for signed commands and presenting.
    teacher.send(Packet::json(
        PacketType::command,
        teacher.command(session, 1, "open_url", {}, "https://classroom.sonorvale.example/a")));
    teacher.send(Packet{PacketType::start, {}});
    roundTrip();
    auto events = student.log.described();
    // The command and the start were sent in this order just before the round trip, so they must
    // be the last two events.
    EXPECT_EQ(events[events.size() - 2], "openUrl: https://classroom.sonorvale.example/a");
    EXPECT_TRUE(events.back().starts_with("start: "));
    // Success uses the request up. Even the right code then finds nothing open and gets expired,
    // not a second success.
    EXPECT_EQ(submit("pair-1", code), PairOutcome::expired());
}

// Five attempts per request: four wrong codes leave 4, 3, 2 and 1, and the fifth locks. The lock
// also drops the request, so the right code afterwards gets expired instead of succeeding.
TEST_F(Pairing, FourWrongCodesCountDownTheFifthLocks) {
    auto session = connectUnverified();
    sendRequest(request(session, "pair-2"));
    std::vector<PairOutcome> outcomes;
    for (int attempt = 0; attempt < 5; ++attempt) outcomes.push_back(submit("pair-2", "000000"));
    EXPECT_EQ(outcomes,
              (std::vector<PairOutcome>{PairOutcome::wrongCode(4), PairOutcome::wrongCode(3),
                                        PairOutcome::wrongCode(2), PairOutcome::wrongCode(1),
                                        PairOutcome::locked()}));
    EXPECT_EQ(submit("pair-2", code), PairOutcome::expired());
    EXPECT_FALSE(student.connection->teacherVerified());
    EXPECT_FALSE(std::filesystem::exists(storeFile()));
}

TEST_F(Pairing, RequestsExpireWithinTheClampedWindow) {
    auto session = connectUnverified();
    struct Case {
        const char* name;
        std::int64_t asked;
        std::chrono::seconds open;
    };
    int n = 0;
    // The asked lifetime is clamped at both ends: 0 becomes 10 s and 86,400 s becomes 300 s.
    for (const Case& c : {Case{"zero", 0, 10s}, Case{"a day", 86'400, 300s}}) {
        SCOPED_TRACE(c.name);
        std::string id = "expiring-" + std::to_string(n++);
        sendRequest(request(session, id, c.asked));
        ASSERT_EQ(pairRequests().back(), id);
        // Stops one second before the limit, for example at 9 s of 10. A wrong code is used to
        // probe, because its answer shows the request is still open without using it up. One more
        // second reaches the limit itself, which already counts as expired.
        clock.advance(c.open - 1s);
        EXPECT_EQ(submit(id, "000000"), PairOutcome::wrongCode(4));
        clock.advance(1s);
        EXPECT_EQ(submit(id, code), PairOutcome::expired());
        EXPECT_EQ(submit(id, code), PairOutcome::expired());  // the request is gone
    }
    EXPECT_FALSE(student.connection->teacherVerified());
}

TEST_F(Pairing, RepeatedRequestPromptsOnceAnotherIdStartsOver) {
    auto session = connectUnverified();
    for (int repeat = 0; repeat < 3; ++repeat) sendRequest(request(session, "pair-3"));
    EXPECT_EQ(submit("pair-3", "111111"), PairOutcome::wrongCode(4));
    // Repeating an id neither prompts again nor resets the count: the next wrong code leaves 3,
    // not 4. Otherwise a repeated request would hand out fresh attempts.
    sendRequest(request(session, "pair-3"));
    EXPECT_EQ(submit("pair-3", "111111"), PairOutcome::wrongCode(3));  // attempts kept

    // A new id replaces the open request. The old id is expired at once, even with the right code,
    // and the new one starts again with all its attempts.
    sendRequest(request(session, "pair-4"));
    EXPECT_EQ(pairRequests(), (std::vector<std::string>{"pair-3", "pair-4"}));
    EXPECT_EQ(submit("pair-3", code), PairOutcome::expired());
    EXPECT_EQ(submit("pair-4", "111111"), PairOutcome::wrongCode(4));
}

TEST_F(Pairing, FailedStoreWriteKeepsTheRequestAndItsAttempts) {
    auto session = connectUnverified();
    sendRequest(request(session, "pair-5"));
    std::filesystem::create_directories(storeFile());  // a folder where the file belongs
    EXPECT_EQ(submit("pair-5", code), PairOutcome::saveFailed());
    EXPECT_FALSE(student.connection->teacherVerified());
    // No proof may go out for a key that could not be stored, or the teacher would believe the
    // pairing had worked.
    EXPECT_EQ(teacher.pendingPackets(), 0u);

    // The folder is empty, so a plain remove is enough to let the file be written. The wrong code
    // that follows still leaves 4, which shows that the failed save did not cost an attempt.
    std::filesystem::remove(storeFile());
    EXPECT_EQ(submit("pair-5", "999999"), PairOutcome::wrongCode(4));
    EXPECT_EQ(submit("pair-5", code), PairOutcome::success());
    EXPECT_EQ(TrustedTeachers::load(storeFile()), std::vector<std::string>{teacher.publicKey()});
}

// Each row starts from a valid request and spoils one thing: the message through change, the
// address the student connects to, or the trust already given to the teacher.
struct RefusedCase {
    const char* name;
    std::function<void(PairRequestMessage&)> change;
    std::string host = "127.0.0.1";
    bool verifiedTeacher = false;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

// Pairing is already a test fixture, so only the parameter interface is added. TestWithParam would
// bring in a second Test base.
class RefusedPairRequest : public Pairing, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPairRequest, RaisesNothing) {
    const RefusedCase& c = GetParam();
    ScriptedTeacher::Session session =
        c.verifiedTeacher ? establish(Trust::adminKey) : connectUnverified({.host = c.host});
    auto message = request(session, "pair-x");
    c.change(message);
    sendRequest(message);
    EXPECT_EQ(pairRequests(), std::vector<std::string>{});
    // With no request open, a submission must still be answered, and expired is the answer.
    EXPECT_EQ(submit("pair-x", code), PairOutcome::expired());
}

// The last two rows leave the message alone, so what refuses them is the connection: the teacher
// reached by a host name, or already verified.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedPairRequest,
                         ::testing::Values(RefusedCase{"pair_id_of_65_characters",
                                                       [](PairRequestMessage& m) {
                                                           m.PairId = std::string(65, 'p');
                                                       }},
                                           RefusedCase{"empty_pair_id",
                                                       [](PairRequestMessage& m) {
                                                           m.PairId.clear();
                                                       }},
                                           RefusedCase{"empty_confirm",
                                                       [](PairRequestMessage& m) {
                                                           m.Confirm.clear();
                                                       }},
                                           RefusedCase{"teacher_reached_by_name",
                                                       [](PairRequestMessage&) {}, "localhost"},
                                           RefusedCase{"teacher_already_verified",
                                                       [](PairRequestMessage&) {}, "127.0.0.1",
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Destroying the connection right after a submission must neither lose the completion nor run it
// twice. Capturing locals by reference works because the completion is run by the pumping below,
// while they still exist.
TEST_F(Pairing, SubmissionToAConnectionThatGoesAwayStillCompletesOnce) {
    auto session = connectUnverified();
    sendRequest(request(session, "pair-6"));
    int calls = 0;
    // Starts as success, so the outcome alone would not prove that the callback ran; the counter
    // does that.
    PairOutcome outcome = PairOutcome::success();
    student.connection->submitPairCode("pair-6", code, "", [&](PairOutcome result) {
        ++calls;
        outcome = result;
    });
    student.connection.reset();
    EXPECT_TRUE(student.mainQueue->pumpUntil([&] { return calls > 0; }));
    student.mainQueue->pump();
    EXPECT_EQ(calls, 1);
    // Either it ran before the connection went, or it reports the connection gone.
    EXPECT_TRUE(outcome == PairOutcome::success() || outcome == PairOutcome::expired());
}

}  // namespace
}  // namespace sonorvale
