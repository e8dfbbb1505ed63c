// A session between the real programs: verified connection, status reports, a lost teacher
// and the reconnect.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>

#include "tests/e2e/app/classroom.hpp"

namespace sonorvale::testing {
namespace {

using namespace std::chrono_literals;

TEST(ClassroomSession, ConnectsVerifiedReportsAndReconnectsAfterTheTeacherReturns) {
    Classroom room;
    room.startTeacher();
    room.writeStudentConfig({{"TeacherPublicKeys", {room.teacherPublicKey()}}});
    auto launched = std::chrono::steady_clock::now();
    auto& student = room.startStudent();

    EXPECT_TRUE(student.waitForLine("[mac-student] 状态：已连接教师机 127.0.0.1（已验证公钥）"))
        << student.output();
    EXPECT_TRUE(student.waitForLine("[mac-student] 教师公钥校验：通过"));

    // Status reports arrive as JSON lines: one on the welcome, then one every 2 seconds.
    ASSERT_TRUE(room.teacher().waitForLine("\"TeacherVerified\":true", 10s))
        << room.teacher().output();
    auto reports = room.teacher().waitForLines("\"AppVersion\"", 3, 15s);
    ASSERT_GE(reports, 3u) << room.teacher().output();
    // Never more often, however late the lines were read: all of them were sent since the
    // launch (a coarse timer may fire 5 % early).
    auto since = std::chrono::steady_clock::now() - launched;
    EXPECT_LE(reports, 1 + static_cast<std::size_t>(since / 1900ms));

    room.stopTeacher();
    EXPECT_TRUE(student.waitForLine("[mac-student] 状态：连接中断 · 教师机已断开连接。"))
        << student.output();
    room.startTeacher();
    // The reconnect timer runs every 5 seconds: two of its intervals cover the handshake on
    // a loaded machine too.
    EXPECT_TRUE(room.teacher().waitForLine("student-connected", 10s)) << student.output();
}

TEST(ClassroomSession, AHostileRefusalReachesTheTerminalAsOneCleanLine) {
    Classroom room;
    // Clears the screen, retitles the terminal, reverses the reading order, forges a line.
    room.startTeacher({"--misbehave=error-packet",
                       "--error-message=\x1b[2J\x1b]0;title\x07拒绝\u202Etxt.exe\nforged line"});
    room.writeStudentConfig();
    auto& student = room.startStudent();

    const std::string cleaned = "[2J]0;title拒绝txt.exe forged line";
    EXPECT_TRUE(student.waitForLine("[mac-student] 状态：连接中断 · " + cleaned))
        << student.output();
    EXPECT_TRUE(student.waitForLine("sonorvale.connection: session with teacher 127.0.0.1 ended: " +
                                    cleaned))
        << student.output();
    const std::string output = student.output();
    EXPECT_FALSE(output.contains('\x1b'));
    EXPECT_FALSE(output.contains('\x07'));
    EXPECT_FALSE(output.contains("\u202E"));
    EXPECT_FALSE(output.contains("\nforged line"));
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
