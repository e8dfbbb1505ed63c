// Class files and update packages pushed by the development teacher, end to end.

#include <gtest/gtest.h>

#include <ctime>
#include <random>

#include "core/support/crypto.hpp"
#include "tests/e2e/app/classroom.hpp"

namespace sonorvale::testing {
namespace {

using namespace std::chrono_literals;

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string randomBytes(std::size_t size, const std::string& header) {
    std::string bytes = header;
    std::mt19937 generator(42);
    while (bytes.size() < size) bytes.push_back(static_cast<char>(generator()));
    return bytes;
}

class ClassroomFiles : public ::testing::Test {
  protected:
    BackgroundProcess& connect() {
        room.startTeacher();
        room.writeStudentConfig({{"TeacherPublicKeys", {room.teacherPublicKey()}},
                                 {"ReleasePublicKey", room.releasePublicKey()}});
        auto& student = room.startStudent();
        EXPECT_TRUE(student.waitForLine("[mac-student] 教师公钥校验：通过")) << student.output();
        return student;
    }
    Classroom room;
};

TEST_F(ClassroomFiles, APushedPdfLandsInTodaysClassFolderUnchanged) {
    auto& student = connect();
    auto pdf = room.scratch() / "讲义.pdf";
    std::string contents = randomBytes(3 * 1024 * 1024 + 1234, "%PDF-1.7\n");
    writeFile(pdf, contents);
    room.teacher().sendLine("push " + pdf.string() + " mode=save");

    auto saved = room.studentHome() / "Desktop/课堂资料" / today() / "讲义.pdf";
    auto line = student.waitForLine("[mac-student] 收到课堂文件：讲义.pdf (ref=false) -> ", 30s);
    ASSERT_TRUE(line) << student.output();
    EXPECT_NE(line->find(saved.string()), std::string::npos) << *line;
    EXPECT_EQ(Crypto::sha256Hex(asBytes(readFile(saved))), Crypto::sha256Hex(asBytes(contents)));
    for (const auto& entry : std::filesystem::directory_iterator(room.studentTemp())) {
        EXPECT_EQ(entry.path().filename().string().find("sonorvale-rx-"), std::string::npos);
    }
}

TEST_F(ClassroomFiles, ASignedUpdateForANewerVersionIsKeptForInstalling) {
    auto& student = connect();
    auto zip = room.scratch() / "update.zip";
    writeFile(zip, randomBytes(200 * 1024, "PK\x03\x04"));
    room.teacher().sendLine("update " + zip.string() + " version=2.9.0");
    EXPECT_TRUE(student.waitForLine("[mac-student] 收到签名更新包：2.9.0", 30s))
        << student.output();
    EXPECT_TRUE(std::filesystem::exists(room.studentTemp() / "Sonorvale-Student-Update-2.9.0.zip"));
}

}  // namespace
}  // namespace sonorvale::testing
