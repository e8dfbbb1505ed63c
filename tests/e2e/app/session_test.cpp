// A session between the real programs: verified connection, status reports, a lost teacher
// and the reconnect.

#include <gtest/gtest.h>

#include "tests/e2e/app/classroom.hpp"

namespace sonorvale::testing {
namespace {

using namespace std::chrono_literals;

TEST(ClassroomSession, ConnectsVerifiedReportsAndReconnectsAfterTheTeacherReturns) {
    Classroom room;
    room.startTeacher();
    room.writeStudentConfig({{"TeacherPublicKeys", {room.teacherPublicKey()}}});
    auto& student = room.startStudent();

    EXPECT_TRUE(student.waitForLine("[mac-student] 状态：已连接教师机 127.0.0.1（已验证公钥）"))
        << student.output();
    EXPECT_TRUE(student.waitForLine("[mac-student] 教师公钥校验：通过"));

    // Status reports keep arriving as JSON lines (every 2 seconds; the controller tests check
    // the interval with a hand-driven clock).
    EXPECT_TRUE(room.teacher().waitForLine("\"TeacherVerified\":true", 3, 10s))
        << room.teacher().output();

    room.stopTeacher();
    EXPECT_TRUE(student.waitForLine("[mac-student] 状态：连接中断 · 教师机已断开连接。"))
        << student.output();
    room.startTeacher();
    auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(room.teacher().waitForLine("student-connected", 10s)) << student.output();
    // The reconnect timer runs every 5 seconds; a little more covers the handshake.
    EXPECT_LE(std::chrono::steady_clock::now() - back, 6s);
}

TEST(ClassroomSession, UnverifiedTeacherIsAskedToPairWhenPairingIsAllowed) {
    Classroom room;
    room.startTeacher();
    room.writeStudentConfig();
    auto& student = room.startStudent();
    EXPECT_TRUE(student.waitForLine("[mac-student] 教师公钥校验：未通过")) << student.output();
    EXPECT_TRUE(student.waitForLine(
        "[mac-student] 状态：已连接教师机 127.0.0.1，等待老师在教师端点“发起配对”。"));
}

TEST(ClassroomSession, OutsideTestModeTheJournalNamesTheTeacherAndWhyTheSessionEnded) {
    Classroom room;
    room.startTeacher();
    room.writeStudentConfig({{"SharedKey", "another-rooms-shared-key"}});
    auto& student = room.startStudent({}, {});

    const std::string teacher = "127.0.0.1 port " + std::to_string(room.teacherPort());
    EXPECT_TRUE(student.waitForLine("sonorvale.connection: connecting to teacher " + teacher))
        << student.output();
    auto ended =
        student.waitForLine("sonorvale.connection: session with teacher 127.0.0.1 ended: ");
    ASSERT_TRUE(ended) << student.output();
    EXPECT_TRUE(ended->ends_with("ended: 学生端身份校验失败，请检查共享密钥。")) << *ended;
    for (const auto& line : student.lines()) {
        EXPECT_FALSE(line.starts_with("[mac-student] ")) << line;
        EXPECT_FALSE(line.contains("another-rooms-shared-key")) << "the key is never logged";
    }
}

}  // namespace
}  // namespace sonorvale::testing
