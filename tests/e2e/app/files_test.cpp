// Class files and update packages pushed by the development teacher, end to end.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <random>
#include <thread>

#include "core/support/crypto.hpp"
#include "tests/e2e/app/classroom.hpp"

namespace sonorvale::testing {
namespace {

using namespace std::chrono_literals;

// The local calendar date in the form 2025-03-09: ten characters and the terminator, which fit the
// 16-byte buffer.
std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// The fixed seed gives the same bytes on every run. The header counts towards `size`, and a header
// longer than `size` comes back whole.
std::string randomBytes(std::size_t size, const std::string& header) {
    std::string bytes = header;
    std::mt19937 generator(42);
    while (bytes.size() < size) bytes.push_back(static_cast<char>(generator()));
    return bytes;
}

class ClassroomFiles : public ::testing::Test {
  protected:
    // The order matters: the running teacher supplies the public key for the config, and the
    // config is written before the student starts.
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
    // 3,146,962 bytes, header included: not a multiple of any power of two above 2, so a transfer
    // cut into such chunks would end with a short one.
    std::string contents = randomBytes(3 * 1024 * 1024 + 1234, "%PDF-1.7\n");
    writeFile(pdf, contents);
    room.teacher().sendLine("push " + pdf.string() + " mode=save");

    auto saved = room.studentHome() / "Desktop/课堂资料" / today() / "讲义.pdf";
    auto line = student.waitForLine("[mac-student] 收到课堂文件：讲义.pdf (ref=false) -> ", 30s);
    ASSERT_TRUE(line) << student.output();
    EXPECT_NE(line->find(saved.string()), std::string::npos) << *line;
    EXPECT_EQ(Crypto::sha256Hex(asBytes(readFile(saved))), Crypto::sha256Hex(asBytes(contents)));
    // Once the save is reported, no receive buffer may remain at any depth of the temporary
    // folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(room.studentTemp())) {
        EXPECT_EQ(entry.path().filename().string().find("sonorvale-rx-"), std::string::npos);
    }
}

TEST_F(ClassroomFiles, ASignedUpdateForANewerVersionIsKeptForInstalling) {
    auto& student = connect();
    auto zip = room.scratch() / "update.zip";
    // Only the first four bytes are those of a zip file; the rest is noise, so this covers
    // receiving and keeping the package, not unpacking it.
    writeFile(zip, randomBytes(200 * 1024, "PK\x03\x04"));
    room.teacher().sendLine("update " + zip.string() + " version=2.9.0");
    EXPECT_TRUE(student.waitForLine("[mac-student] 收到签名更新包：2.9.0", 30s))
        << student.output();
    // In the program's private folder, made by mkdtemp: nobody else can name or plant it.
    std::vector<std::filesystem::path> kept;
    // The search is recursive because mkdtemp makes part of the folder's name random.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(room.studentTemp())) {
        if (entry.path().filename() == "Sonorvale-Student-Update-2.9.0.zip") {
            kept.push_back(entry.path());
        }
    }
    // Fatal on a mismatch, since the checks below read `kept[0]`.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].parent_path().filename().string().starts_with("sonorvale-student-"));
    // Compared for equality with 0700, so a single group or other bit fails the test.
    EXPECT_EQ(std::filesystem::status(kept[0].parent_path()).permissions(),
              std::filesystem::perms::owner_all);
}

// Ended by SIGTERM while a file arrives, the student closes the session as on any other end,
// and its receive buffer goes with it.
TEST_F(ClassroomFiles, AStudentEndedDuringATransferLeavesNoReceiveBuffer) {
    auto& student = connect();
    auto slides = room.scratch() / "全册课件.pdf";
    writeFile(slides, randomBytes(50 * 1024 * 1024 - 4096, "%PDF-1.7\n"));
    // Scans the folder afresh on each call, so the same lambda serves the wait, the frozen check
    // and the final one.
    auto buffer = [&]() -> std::optional<std::filesystem::path> {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(room.studentTemp())) {
            if (entry.path().filename().string().starts_with("sonorvale-rx-")) return entry.path();
        }
        return std::nullopt;
    };
    room.teacher().sendLine("push " + slides.string() + " mode=save");
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!buffer() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100us);
    // Held still mid-transfer while the signal is sent, so the end comes before the last chunk.
    student.signal(SIGSTOP);
    // Looked up again now that the student is stopped: the loop may have timed out, or the
    // transfer may have finished since its last look.
    auto during = buffer();
    ASSERT_TRUE(during) << "the transfer was not caught under way\n" << student.output();
    // A stopped process keeps SIGTERM pending until SIGCONT wakes it.
    student.signal(SIGTERM);
    student.signal(SIGCONT);
    // Exit code 0 needs an orderly end; SIGTERM's default action would kill the process instead.
    EXPECT_EQ(student.waitForExit(10s), 0) << student.output();
    EXPECT_FALSE(std::filesystem::exists(*during));
    EXPECT_FALSE(buffer()) << buffer()->string();
    // No receipt line means the transfer was really cut short, not completed before the exit.
    EXPECT_EQ(student.output().find("收到课堂文件"), std::string::npos) << student.output();
}

}  // namespace
}  // namespace sonorvale::testing
