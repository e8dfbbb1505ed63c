// The sonorvale-teacher program: what it prints, its control lines, and how it ends.

#include <gtest/gtest.h>
#include <signal.h>

#include "core/protocol/session_messages.hpp"
#include "tests/integration/teacher/support/test_student.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {
namespace {

// Runs the built teacher program as a separate process and watches it only from outside, through
// its output, its input lines, its signals and exit code, and the packets a student receives. Most
// of the work goes through startProgram, which starts the program on a free port and learns that
// port from the first line it waits for, so a student can be connected only after it returns. The
// tests of detached running and of the options start the program through a shell command instead.
class TeacherProgram : public ::testing::Test {
  protected:
    std::filesystem::path program() const {
        return binaryDir() / "tools/teacher/sonorvale-teacher";
    }

    std::unique_ptr<BackgroundProcess> startProgram(std::vector<std::string> extra = {}) {
        // Port 0 lets the system choose a free port, and the identity and key files go to the
        // temporary directory, so runs do not share keys or collide on a port.
        std::vector<std::string> arguments{"--port=0", "--shared-key=program-test-key",
                                           "--identity-dir=" + work.path().string(),
                                           "--key-file=" + (work / "key.der").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto teacher = std::make_unique<BackgroundProcess>(program(), arguments);
        auto listening = teacher->waitForLine("listening: 127.0.0.1:", std::chrono::seconds(30));
        EXPECT_TRUE(listening) << teacher->output();
        if (listening) port = static_cast<std::uint16_t>(std::stoi(listening->substr(21)));
        return teacher;
    }

    TempDir work;
    std::uint16_t port = 0;
};

TEST_F(TeacherProgram, PrintsItsKeysServesAStudentAndQuits) {
    auto teacher = startProgram({"--on-connect=command remind payload=欢迎"});
    auto key = teacher->waitForLine("teacher-public-key: ");
    ASSERT_TRUE(key);
    // The label with its colon and space takes 20 characters, and the key is the 124 after it.
    EXPECT_EQ(key->size(), 20u + 124u) << *key;
    EXPECT_TRUE(teacher->waitForLine("release-public-key: "));
    EXPECT_TRUE(teacher->waitForLine("cert-sha256: "));

    TestStudent student(port, {.sharedKey = "program-test-key"});
    ASSERT_TRUE(student.waitFor(PacketType::welcome));
    // The key printed at the start and the one sent in the welcome must be the same text.
    EXPECT_EQ(student.welcome()->TeacherKey, key->substr(20));
    auto greeting = student.waitFor(PacketType::command);
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->decode<CommandMessage>()->Payload, "欢迎");

    student.send(Packet::json(PacketType::studentStatus, StudentStatusMessage{.SeatNumber = "7"}));
    auto status = teacher->waitForLine("\"SeatNumber\":\"7\"");
    ASSERT_TRUE(status) << teacher->output();
    EXPECT_TRUE(status->starts_with("{"));

    teacher->sendLine("command colour");
    teacher->sendLine("dance");
    // An unknown action is reported and does not end the program. As lines are sent in order, this
    // answer also shows that the line before it has been reached.
    EXPECT_TRUE(teacher->waitForLine("error: unknown action dance"));
    teacher->sendLine("quit");
    EXPECT_EQ(teacher->waitForExit(), 0);
    EXPECT_EQ(student.waitUntilClosed(), "eof");
    // The greeting and "command colour" make two, and "dance" sent nothing. The count is taken
    // after the end of the stream, when no further packet can arrive.
    EXPECT_EQ(student.count(PacketType::command), 2u);
}

TEST_F(TeacherProgram, EndsOnSigtermButNotAtTheEndOfItsInput) {
    auto teacher = startProgram();
    TestStudent student(port, {.sharedKey = "program-test-key"});
    ASSERT_TRUE(student.waitFor(PacketType::welcome));
    teacher->signal(SIGTERM);
    EXPECT_EQ(teacher->waitForExit(), 0);
    EXPECT_EQ(student.waitUntilClosed(), "eof");

    // The program's input is /dev/null and so ends at once. After a second, kill -0 tests whether
    // the process exists without signalling it. The plain kill then sends SIGTERM, and wait passes
    // the program's own exit code on as the shell's.
    auto detached = runCommand(program().string() + " --port=0 --shared-key=program-test-key " +
                               "--identity-dir=" + work.path().string() + " --key-file=" +
                               (work / "key.der").string() + " </dev/null & pid=$!; sleep 1; " +
                               "kill -0 $pid && echo still-running; kill $pid; wait $pid");
    EXPECT_NE(detached.output.find("still-running"), std::string::npos) << detached.output;
    EXPECT_EQ(detached.exitCode, 0) << detached.output;
}

TEST_F(TeacherProgram, HelpAndBadOptions) {
    auto help = runCommand(program().string() + " --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--misbehave=FAULT"), std::string::npos);
    EXPECT_NE(help.output.find("wrong-shared-key"), std::string::npos);
    EXPECT_NE(help.output.find("command NAME"), std::string::npos);

    auto bad = runCommand(program().string() + " --misbehave=rude");
    // A bad option gives exit code 2, apart from the 0 of a normal end or of --help.
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.output.find("unknown fault rude"), std::string::npos) << bad.output;
}

}  // namespace
}  // namespace sonorvale::testing
