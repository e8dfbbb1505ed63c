// A session between the real programs: verified connection, status reports, a lost teacher
// and the reconnect.

#include <gtest/gtest.h>

#include <thread>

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

    // Status reports arrive as JSON lines every 2 seconds.
    ASSERT_TRUE(room.teacher().waitForLine("\"TeacherVerified\":true", 10s))
        << room.teacher().output();
    auto first = room.teacher().lines().size();
    std::this_thread::sleep_for(4500ms);
    int reports = 0;
    auto lines = room.teacher().lines();
    for (auto i = first; i < lines.size(); ++i)
        reports += lines[i].find("\"AppVersion\"") != std::string::npos;
    EXPECT_GE(reports, 2);
    EXPECT_LE(reports, 3);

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

}  // namespace
}  // namespace sonorvale::testing
