// The classroom cards of a student started normally on an X server: the teacher's reminder
// near the top centre, gone after its 3 seconds; a reference picture in the viewer in the
// top right corner; a file that is no picture announced by the file card.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/app/classroom.hpp"
#include "tests/support/private_x_server.hpp"

namespace sonorvale::testing {
namespace {

using namespace std::chrono_literals;

// Runs a shell command line and returns its standard output.
std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, read);
        ::pclose(pipe);
    }
    return output;
}

struct Placement {
    int x, y, width, height;
};

// The geometry of the mapped top-level window whose title starts with `title` (Qt appends
// the program's name), read by a second X client; in UTF-8 whatever the tests' locale.
std::optional<Placement> mappedWindow(const std::string& display, const std::string& title) {
    const std::string listing =
        commandOutput("DISPLAY=" + display + " LC_ALL=C.UTF-8 xwininfo -root -tree");
    const std::regex line("(0x[0-9a-f]+) \"" + title +
                          "[^\"]*\":[^\n]*? (\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)");
    std::smatch match;
    if (!std::regex_search(listing, match, line)) return std::nullopt;
    const std::string state =
        commandOutput("DISPLAY=" + display + " LC_ALL=C.UTF-8 xwininfo -id " + match[1].str());
    if (state.find("IsViewable") == std::string::npos) return std::nullopt;
    return Placement{std::stoi(match[4]), std::stoi(match[5]), std::stoi(match[2]),
                     std::stoi(match[3])};
}

// Looks until the window is mapped, or the time is up.
std::optional<Placement> waitForWindow(const std::string& display, const std::string& title,
                                       std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (auto found = mappedWindow(display, title)) return found;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

TEST(ClassroomCards, RemindersPicturesAndFilesReachTheirCards) {
    PrivateXServer server;
    if (!server.available()) GTEST_SKIP() << "no Xvfb";
    Classroom room;
    room.startTeacher();
    room.writeStudentConfig({{"TeacherPublicKeys", {room.teacherPublicKey()}}});
    auto& student = room.startStudent({{"DISPLAY", server.name()}, {"QT_QPA_PLATFORM", "xcb"}}, {});
    ASSERT_TRUE(
        student.waitForLine("sonorvale.connection: connected to teacher 127.0.0.1 (key verified)"))
        << student.output();

    room.teacher().sendLine("command remind payload=请看黑板");
    auto reminder = waitForWindow(server.name(), "课堂提醒");
    ASSERT_TRUE(reminder) << commandOutput("DISPLAY=" + server.name() +
                                           " LC_ALL=C.UTF-8 xwininfo -root -tree");
    EXPECT_NEAR(reminder->x + reminder->width / 2, 640, 2) << "centred on the 1280-wide screen";
    EXPECT_EQ(reminder->y, 112) << "14 % of the 800-high screen below its top";
    const auto shown = std::chrono::steady_clock::now();
    while (mappedWindow(server.name(), "课堂提醒") &&
           std::chrono::steady_clock::now() - shown < 10s) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(mappedWindow(server.name(), "课堂提醒")) << "gone after its 3 seconds";

    const auto picture = room.scratch() / "接线图.png";
    commandOutput("ffmpeg -loglevel error -f lavfi -i color=white:s=640x400 -frames:v 1 '" +
                  picture.string() + "'");
    ASSERT_TRUE(std::filesystem::exists(picture));
    room.teacher().sendLine("push " + picture.string() + " mode=reference_image");
    auto viewer = waitForWindow(server.name(), "课堂参考图 — 接线图.png");
    ASSERT_TRUE(viewer) << student.output();
    EXPECT_GT(viewer->x + viewer->width, 1280 - 60) << "in the top right corner";
    EXPECT_LT(viewer->y, 100);

    const auto notPicture = room.scratch() / "讲义.png";
    writeFile(notPicture, "this is no picture");
    room.teacher().sendLine("push " + notPicture.string() + " mode=reference_image");
    EXPECT_TRUE(waitForWindow(server.name(), "收到教师下发的课堂资料")) << student.output();
}

}  // namespace
}  // namespace sonorvale::testing
