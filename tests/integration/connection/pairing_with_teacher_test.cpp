// Pairing between the real connection and the development teacher: the teacher shows a
// code, the student types it, the teacher's key becomes trusted and the teacher checks the
// student's proof.

#include <gtest/gtest.h>

#include "core/config/trusted_teachers.hpp"
#include "tests/integration/connection/support/student_side.hpp"
#include "tests/integration/teacher/support/teacher_lines.hpp"
#include "tools/teacher/teacher_server.hpp"

namespace sonorvale::testing {
namespace {

// Runs the whole exchange with both real ends, so a disagreement between them about the code, the
// confirmation or the proof shows up here.
TEST(PairingWithTheTeacher, TheTypedCodeTrustsTheTeacherAndTheTeacherVerifiesTheProof) {
    StudentSide student;
    TeacherLines lines;
    TeacherSettings settings;
    // Port 0 lets the system pick a free port, which is read back from the server for connecting.
    settings.port = 0;
    settings.sharedKey = "pairing-room-shared-key";
    settings.identityDirectory = student.temporaryFolder() / "teacher";
    settings.keyFile = student.temporaryFolder() / "teacher/key.der";
    settings.releaseKeyFile = student.temporaryFolder() / "teacher/release.der";
    // The callback holds a reference to lines, which is declared before the teacher and therefore
    // outlives it.
    auto teacher =
        TeacherServer::start(settings, [&](const std::string& line) { lines.add(line); });
    ASSERT_TRUE(teacher) << teacher.error().message;

    AppConfig config;
    config.SharedKey = settings.sharedKey;
    // No key is configured, so the teacher connects unverified and only the pairing can change
    // that.
    config.AllowPairing = true;
    auto& connection = student.connect((*teacher)->port(), config);
    ASSERT_TRUE(student.log.waitFor<ConnectionEvents::Connected>());
    EXPECT_FALSE(connection.teacherVerified());

    ASSERT_TRUE((*teacher)->performLine("pair code=482913 id=pair-1"));
    auto request = student.log.waitFor<ConnectionEvents::PairRequested>();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->request.pairId, "pair-1");
    EXPECT_EQ(request->request.teacherKey, (*teacher)->publicKey());

    std::optional<PairOutcome> outcome;
    connection.submitPairCode("pair-1", " 482-913 ", "三楼机房",
                              [&](PairOutcome o) { outcome = o; });
    // The completion is delivered through the main queue, so nothing arrives until this thread
    // pumps it.
    ASSERT_TRUE(student.mainQueue->pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, PairOutcome::success());
    EXPECT_TRUE(connection.teacherVerified());

    auto trusted = TrustedTeachers::loadEntries(TrustedTeachers::defaultPath());
    ASSERT_EQ(trusted.size(), 1u);
    EXPECT_EQ(trusted[0].Key, (*teacher)->publicKey());
    EXPECT_EQ(trusted[0].Name, "三楼机房");
    // The student's success does not mean the teacher has read the proof yet, so its output line
    // has to be waited for.
    auto proof = lines.waitFor("pair-proof: ");
    ASSERT_TRUE(proof);
    // The leading space matters: without it, a word such as "unverified" would match too.
    EXPECT_NE(proof->find(" verified"), std::string::npos) << *proof;
    (*teacher)->shutdown();
}

}  // namespace
}  // namespace sonorvale::testing
