// Signed commands, refusals and pairing requests from the development teacher, as the
// student program in windowed test mode reports them.

#include <gtest/gtest.h>

#include "tests/e2e/app/classroom.hpp"

namespace sonorvale::testing {
namespace {

using namespace std::chrono_literals;

// Each test gets its own classroom, and connect() brings it to the point where the student has
// reported on the teacher's key.
class ClassroomCommands : public ::testing::Test {
  protected:
    // The order is fixed: the teacher's key is known only once startTeacher has returned, and the
    // configuration must be written before the student starts and reads it.
    BackgroundProcess& connect(const Json& config) {
        room.startTeacher();
        Json withKeys = config;
        // A list given by the test is kept even when it is empty, which is how the pairing test
        // gets a student that knows no teacher key.
        if (!withKeys.contains("TeacherPublicKeys")) {
            withKeys["TeacherPublicKeys"] = {room.teacherPublicKey()};
        }
        room.writeStudentConfig(withKeys);
        auto& student = room.startStudent();
        // Matches only the start of the report, so the wait ends whatever the result of the key
        // check. EXPECT is used because ASSERT returns without a value, which a function returning
        // a reference cannot do.
        EXPECT_TRUE(student.waitForLine("[mac-student] 教师公钥校验：")) << student.output();
        return student;
    }
    Classroom room;
};

TEST_F(ClassroomCommands, SignedCommandsTakeEffectAndOthersAreRefused) {
    auto& student = connect(Json::object());
    auto& teacher = room.teacher();

    teacher.sendLine("command open_url payload=https://classroom.sonorvale.example/lesson/1");
    EXPECT_TRUE(
        student.waitForLine("[mac-student] "
                            "收到已签名的网址推送：https://classroom.sonorvale.example/lesson/"
                            "1（测试模式，不打开浏览器）"))
        << student.output();
    teacher.sendLine("command remind payload=请看投影");
    EXPECT_TRUE(student.waitForLine("[mac-student] 收到课堂提醒：请看投影"));
    teacher.sendLine("command display mode=window");
    EXPECT_TRUE(student.waitForLine("[mac-student] 显示方式切换为 window"));
    teacher.sendLine("command restart");
    EXPECT_TRUE(student.waitForLine("[mac-student] 收到已签名的restart命令（测试模式，不执行）"));

    // The same command as the one accepted just before, now without a signature, so the signature
    // alone decides. The expected notice says 关机 (shut down) for a restart too.
    teacher.sendLine("command restart unsigned");
    EXPECT_TRUE(
        student.waitForLine("[mac-student] 提示：收到未经教师公钥签名的关机命令，已拒绝。"));
    teacher.sendLine("command open_url unsigned payload=https://classroom.sonorvale.example/x");
    EXPECT_TRUE(
        student.waitForLine("[mac-student] 提示：收到未经教师公钥签名的网址推送，已拒绝。"));
    // This command is signed, unlike the one before it, so the refusal comes from the address: its
    // host differs from the classroom.sonorvale.example accepted above.
    teacher.sendLine("command open_url payload=https://elsewhere.example/");
    EXPECT_TRUE(student.waitForLine("[mac-student] 提示：已拒绝推送网址："));

    // A replayed command is dropped without a word; the next fresh one still works.
    teacher.sendLine("command remind payload=第一次");
    EXPECT_TRUE(student.waitForLine("[mac-student] 收到课堂提醒：第一次"));
    teacher.sendLine("replay");
    // Serves as a marker: it is sent after the replay, so once it is reported the replay should
    // have been dealt with, and the count below needs no extra waiting time.
    teacher.sendLine("command remind payload=第二次");
    EXPECT_TRUE(student.waitForLine("[mac-student] 收到课堂提醒：第二次"));
    int firsts = 0;
    // Each line holding the text adds one. A replay that took effect would report 第一次 again and
    // make the count 2.
    for (const auto& line : student.lines()) firsts += line.find("第一次") != std::string::npos;
    EXPECT_EQ(firsts, 1) << student.output();
}

TEST_F(ClassroomCommands, PowerCommandsNeedTheRoomsPermission) {
    // The command sent next is signed and the key is configured, so the refusal can be put down to
    // this setting.
    auto& student = connect({{"AllowPowerCommands", false}});
    room.teacher().sendLine("command shutdown");
    EXPECT_TRUE(student.waitForLine("[mac-student] 提示：本机已禁止远程关机/重启。"))
        << student.output();
}

TEST_F(ClassroomCommands, PairingRequestIsAnnouncedInTestMode) {
    // The empty array stops connect() from filling in the teacher's key.
    auto& student = connect({{"TeacherPublicKeys", Json::array()}});
    room.teacher().sendLine("pair id=pair-e2e-1 code=123456");
    EXPECT_TRUE(student.waitForLine("[mac-student] 教师机请求配对：pair-e2e-1"))
        << student.output();
}

}  // namespace
}  // namespace sonorvale::testing
