// Pairing as it happens in a room without administrator keys: the real student program on a
// private X server, the development teacher starting a pairing, and the student typing the
// projected code into the prompt with the keyboard.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/config/trusted_teachers.hpp"
#include "tests/e2e/app/classroom.hpp"
#include "tests/support/private_x_server.hpp"

namespace sonorvale::testing {
namespace {

using namespace std::chrono_literals;

class PairingOnX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!x.available()) GTEST_SKIP() << "Xvfb is not available";
    }
    // An xdotool command line on the private server; its standard output, trimmed. In UTF-8
    // whatever the tests' locale, for the Chinese window names it searches.
    std::string xdotool(const std::string& arguments) const {
        std::string output;
        const std::string command =
            "DISPLAY=" + x.name() + " LC_ALL=C.UTF-8 xdotool " + arguments + " 2>/dev/null";
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
                output.append(buffer, count);
            ::pclose(pipe);
        }
        while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
            output.pop_back();
        return output;
    }
    // The prompt's window once it is mapped and has the keyboard focus; empty otherwise.
    std::string focusedPrompt() const {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string prompt = xdotool("search --onlyvisible --name 教师机请求配对");
            if (!prompt.empty() && prompt.find('\n') == std::string::npos &&
                xdotool("getwindowfocus -f") == prompt) {
                return prompt;
            }
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    PrivateXServer x;
    Classroom room;
};

TEST_F(PairingOnX11, TheStudentTypesTheProjectedCodeAndTheTeacherBecomesTrusted) {
    room.startTeacher();
    room.writeStudentConfig();  // no administrator keys: the room pairs
    auto& student = room.startStudent({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.name()}}, {});
    ASSERT_TRUE(student.waitForLine("connected to teacher 127.0.0.1 (key not verified)", 30s))
        << student.output();

    room.teacher().sendLine("pair code=482519 id=e2e-pair name=三楼机房教师机");
    ASSERT_TRUE(student.waitForLine("teacher 127.0.0.1 asks to pair", 15s)) << student.output();
    const std::string prompt = focusedPrompt();
    ASSERT_FALSE(prompt.empty()) << "the prompt shows with the keyboard focus\n"
                                 << student.output();

    // A wrong code first: the prompt stays, the teacher hears nothing.
    xdotool("type --delay 30 111111");
    xdotool("key Return");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(xdotool("search --onlyvisible --name 教师机请求配对"), prompt);
    // The field keeps the wrong digits; the student replaces them and confirms with Return.
    xdotool("key ctrl+a");
    xdotool("type --delay 30 48-25-19");
    xdotool("key Return");
    auto proof = room.teacher().waitForLine("pair-proof: ", 15s);
    ASSERT_TRUE(proof) << room.teacher().output() << student.output();
    EXPECT_TRUE(proof->contains(" verified ")) << *proof;
    EXPECT_EQ(room.teacher().waitForLines("pair-proof: ", 2, 1s), 1u)
        << "the wrong code never reached the teacher";

    const auto store = room.studentConfigHome() / "Sonorvale/trusted-teachers.json";
    EXPECT_EQ(TrustedTeachers::name(room.teacherPublicKey(), store), "三楼机房教师机");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!xdotool("search --onlyvisible --name 教师机请求配对").empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(xdotool("search --onlyvisible --name 教师机请求配对").empty())
        << "the prompt goes once paired";

    // The next session is trusted from its handshake on.
    room.stopTeacher();
    room.startTeacher();
    EXPECT_TRUE(student.waitForLine("connected to teacher 127.0.0.1 (key verified)", 20s))
        << student.output();
}

}  // namespace
}  // namespace sonorvale::testing
