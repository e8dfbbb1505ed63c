// A presentation streamed by the development teacher into the student's test window, with the
// decoding self-check that ends the test run.

#include <gtest/gtest.h>

#include "tests/e2e/app/classroom.hpp"

namespace sonorvale::testing {
namespace {

using namespace std::chrono_literals;

TEST(ClassroomPresentation, NinetyFramesAreShownAndTheSelfCheckPasses) {
    Classroom room;
    room.startTeacher();
    room.writeStudentConfig({{"TeacherPublicKeys", {room.teacherPublicKey()}}});
    // The path travels to the student in its environment, so the test can open the picture the
    // self-check saves.
    auto dump = room.scratch() / "last-frame.png";
    auto& student = room.startStudent({{"SONORVALE_DUMP_FRAME", dump.string()}});
    // The stream command waits for the verified key, so it meets a session that exists. ASSERT
    // stops here because each later wait would otherwise run out its own timeout.
    ASSERT_TRUE(student.waitForLine("[mac-student] 教师公钥校验：通过")) << student.output();

    room.teacher().sendLine("stream frames=90");
    EXPECT_TRUE(student.waitForLine("[mac-student] Start，开始显示，模式 fullscreen", 30s))
        << student.output() << room.teacher().output();
    EXPECT_TRUE(student.waitForLine("[mac-student] 首帧已送显", 30s));
    EXPECT_TRUE(student.waitForLine("[mac-student] 自检解码：已存最后一帧，解码错误 0 次", 30s))
        << student.output();
    // A count follows this fixed start, so the wait matches only the prefix and the layer state is
    // searched for in the returned line.
    auto stopLine = student.waitForLine("[mac-student] Stop，已送显 ");
    ASSERT_TRUE(stopLine);
    EXPECT_NE(stopLine->find("图层状态 正常"), std::string::npos) << *stopLine;
    EXPECT_EQ(student.waitForExit(10s), 0) << student.output();
    // Checked after the exit, when nothing is writing the file. A missing file makes file_size
    // throw, which also fails the test.
    EXPECT_GT(std::filesystem::file_size(dump), 1000u);
}

TEST(ClassroomPresentation, AnUnsupportedCodecIsRefused) {
    Classroom room;
    room.startTeacher();
    room.writeStudentConfig({{"TeacherPublicKeys", {room.teacherPublicKey()}}});
    auto& student = room.startStudent();
    ASSERT_TRUE(student.waitForLine("[mac-student] 教师公钥校验：通过")) << student.output();
    room.teacher().sendLine("start codec=hevc");
    EXPECT_TRUE(student.waitForLine("[mac-student] 状态：不支持的视频编码：hevc"))
        << student.output();
}

}  // namespace
}  // namespace sonorvale::testing
