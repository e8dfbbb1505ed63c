// A student machine as the class sees it: the real student program started normally on a
// private X server, the development teacher on another machine (its own network namespace),
// and a second X client standing for the student's other programs. What happens is read from
// outside only: the teacher's status reports, the student's journal lines, screenshots, the
// window list and what reaches the other program.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/support/json_fields.hpp"
#include "tests/e2e/app/teacher_network.hpp"
#include "tests/e2e/app/x_screen.hpp"
#include "tests/support/private_x_server.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* sharedKey = "presentation-lock-e2e-key";
constexpr const char* unlockPassword = "Chalk-7129";
constexpr int teacherPort = 47891;
constexpr const char* presenterTitle = "老师的演示";
// The other program's window: bottom left, clear of the status window at the top left and
// of the presenter window in the middle.
constexpr ScreenRect witnessArea{20, 640, 160, 120};
const std::string atWitness = "mousemove 100 700 ";
// The teacher's test picture is 1280×720: on the 1280×800 screen it fills the width, with
// 40 px of black above and below.
constexpr ScreenRect pictureArea{0, 40, 1280, 720};
constexpr int shrink = 8;

// X key codes the witness reports for the letters typed at it.
constexpr int keyB = 56, keyC = 54, keyD = 40, keyF = 41, keyG = 42;

std::string heard(int code) {
    return "key " + std::to_string(code);
}

class PresentationOnAStudentMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"xdotool", "xwininfo", "ffmpeg"}) {
            if (runCommand(std::string("command -v ") + tool).exitCode != 0)
                GTEST_SKIP() << "no " << tool;
        }
        network_ = std::make_unique<TeacherNetwork>();
        if (!network_->available()) GTEST_SKIP() << network_->problem();
        xServer_ = std::make_unique<PrivateXServer>();
        if (!xServer_->available()) GTEST_SKIP() << "no Xvfb";
        screen_ = std::make_unique<XScreen>(xServer_->name());

        for (const auto& folder : {"home", "xdg", "runtime", "tmp", "teacher"})
            std::filesystem::create_directories(dir_ / folder);
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);

        witness_ = std::make_unique<BackgroundProcess>(
            X_WITNESS_PATH,
            std::vector<std::string>{std::to_string(witnessArea.x), std::to_string(witnessArea.y),
                                     std::to_string(witnessArea.width),
                                     std::to_string(witnessArea.height)},
            BackgroundProcess::Environment{{"DISPLAY", xServer_->name()}});
        auto window = witness_->waitForLine("window ", 20s);
        ASSERT_TRUE(window) << witness_->output();
        witnessId_ = window->substr(window->find(' ') + 1);

        ASSERT_NO_FATAL_FAILURE(startTeacher());
        ASSERT_NO_FATAL_FAILURE(startStudent());
    }

    void startTeacher() {
        const auto teacherDir = (dir_ / "teacher").string();
        teacher_ = std::make_unique<BackgroundProcess>(
            network_->launcher(),
            network_->onTeacherSide(
                binaryDir() / "tools/teacher/sonorvale-teacher",
                {std::string("--bind=") + TeacherNetwork::teacherAddress,
                 "--port=" + std::to_string(teacherPort), "--identity-dir=" + teacherDir,
                 "--key-file=" + teacherDir + "/key.der", "--work-dir=" + teacherDir,
                 std::string("--shared-key=") + sharedKey}));
        auto key = teacher_->waitForLine("teacher-public-key: ", 60s);
        ASSERT_TRUE(key) << teacher_->output();
        teacherKey_ = key->substr(key->find(": ") + 2);
        ASSERT_TRUE(teacher_->waitForLine("listening: ", 60s)) << teacher_->output();
    }

    void startStudent() {
        Json config{{"SharedKey", sharedKey},
                    {"TeacherIp", TeacherNetwork::teacherAddress},
                    {"TcpPort", teacherPort},
                    {"TeacherPublicKeys", {teacherKey_}},
                    {"UnlockPassword", unlockPassword},
                    {"AutoStart", false}};
        writeFile(dir_ / "config.json", config.dump(2));
        student_ = std::make_unique<BackgroundProcess>(
            network_->launcher(),
            network_->onStudentSide(binaryDir() / "student/app/sonorvale-student", {}),
            BackgroundProcess::Environment{
                {"HOME", (dir_ / "home").string()},
                {"XDG_CONFIG_HOME", (dir_ / "xdg").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                {"TMPDIR", (dir_ / "tmp").string()},
                {"SONORVALE_CONFIG", (dir_ / "config.json").string()},
                {"DISPLAY", xServer_->name()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"XDG_SESSION_TYPE", "x11"},
                {"WAYLAND_DISPLAY", ""},
                // No desktop session bus: the real one must not be asked to keep a screen on.
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()}});
        ASSERT_TRUE(teacher_->waitForLine("student-connected: ", 60s))
            << teacher_->output() << student_->output();
        ASSERT_TRUE(
            student_->waitForLine(std::string("sonorvale.connection: connected to teacher ") +
                                      TeacherNetwork::teacherAddress + " (key verified)",
                                  30s))
            << student_->output();
    }

    // Starts the teacher's looping test picture in `mode` and keeps its frames for comparing.
    void present(const std::string& mode) {
        teacher_->sendLine("stream loop mode=" + mode);
        ASSERT_TRUE(teacher_->waitForLine("stream-started: ", 90s)) << teacher_->output();
        frames_ = videoFrames(dir_ / "teacher/testsrc2-1280x720-30fps-3s.h264",
                              pictureArea.width / shrink, pictureArea.height / shrink);
        ASSERT_FALSE(frames_.empty());
    }

    // The next status report (after those already read) that `wanted` accepts.
    std::optional<Json> waitForStatus(const std::function<bool(const Json&)>& wanted,
                                      std::chrono::milliseconds limit = 30s) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            const auto lines = teacher_->lines();
            for (; statusRead_ < lines.size(); ++statusRead_) {
                if (!lines[statusRead_].starts_with('{')) continue;
                auto report = Json::parse(lines[statusRead_], nullptr, false);
                if (report.is_object() && report.contains("Locked") && wanted(report)) {
                    ++statusRead_;
                    return report;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
    // Skips the reports sent so far: the next one is made after this moment.
    void forgetStatus() { statusRead_ = teacher_->lines().size(); }
    static std::function<bool(const Json&)> reports(bool locked, std::optional<std::string> mode) {
        return [locked, mode](const Json& report) {
            const bool modeMatches = mode ? report.value("Mode", "") == *mode
                                          : !report.contains("Mode") || report["Mode"].is_null();
            const bool showing = !mode || report.value("DisplayedFps", 0.0) > 0;
            return report.value("Locked", !locked) == locked && modeMatches && showing;
        };
    }

    // Screenshots until one is accepted by `wanted`.
    bool waitForScreen(const std::function<bool(const RgbPicture&)>& wanted,
                       std::chrono::milliseconds limit = 20s) {
        const auto end = Clock::now() + limit;
        do {
            last_ = screen_->grab();
            if (!last_.pixels.empty() && wanted(last_)) return true;
            std::this_thread::sleep_for(50ms);
        } while (Clock::now() < end);
        failedScreen_ = std::filesystem::path(::testing::TempDir()) /
                        ("presentation-lock-" + std::to_string(::getpid()) + ".ppm");
        last_.save(failedScreen_);
        return false;
    }
    // The best match of the screen's picture area with any frame of the teacher's clip.
    double teacherLikeness(const RgbPicture& screen) const {
        const auto small = screen.shrunk(pictureArea, shrink);
        double best = 0;
        for (const auto& frame : frames_) best = std::max(best, psnr(small, frame));
        return best;
    }
    bool showsTheTeacherOverEverything(const RgbPicture& screen) const {
        return screen.whiteShare(witnessArea) < 0.02 && teacherLikeness(screen) > minimumLikeness;
    }
    static bool showsTheWitness(const RgbPicture& screen) {
        return screen.whiteShare(witnessArea) > 0.98;
    }
    // The unlock panel is a white card in the middle of the screen, where the teacher's
    // picture has no white at all.
    static bool showsUnlockPanel(const RgbPicture& screen) {
        return screen.whiteShare({500, 315, 280, 10}) > 0.95 &&
               screen.whiteShare({500, 480, 280, 6}) > 0.95;
    }
    // Its hint line in red: the password was wrong.
    static bool showsWrongPasswordHint(const RgbPicture& screen) {
        return showsUnlockPanel(screen) && screen.redShare({480, 360, 320, 24}) > 0.02;
    }

    // The witness's lines after `from` that report a key or a click.
    std::vector<std::string> witnessInput(std::size_t from) {
        const auto lines = witness_->lines();
        std::vector<std::string> input;
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].starts_with("key ") || lines[i].starts_with("button ")) {
                input.push_back(lines[i]);
            }
        }
        return input;
    }

    std::string diagnostics() {
        return "\n--- student ---\n" + student_->output() + "\n--- teacher (last lines) ---\n" +
               lastLines(*teacher_, 20) + "\n--- witness ---\n" + witness_->output() +
               "\n--- windows ---\n" + screen_->windowTree() +
               "\n--- last screenshot: " + failedScreen_.string() + "\n";
    }
    static std::string lastLines(BackgroundProcess& process, std::size_t count) {
        const auto lines = process.lines();
        std::string text;
        for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size();
             ++i) {
            text += lines[i] + "\n";
        }
        return text;
    }

    // The floating window is min(0.64 × 1280, 1200) wide, 16:9, in the middle of the screen.
    void expectCentredPresenterWindow() {
        std::optional<XScreen::Window> window;
        const auto end = Clock::now() + 20s;
        while (Clock::now() < end) {
            window = screen_->window(presenterTitle);
            if (window && window->viewable) break;
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(window && window->viewable) << diagnostics();
        const auto& g = window->geometry;
        EXPECT_NEAR(g.width, 819, 1);
        EXPECT_NEAR(g.height, g.width * 9.0 / 16.0, 1);
        EXPECT_NEAR(g.x + g.width / 2.0, 640, 1.5);
        EXPECT_NEAR(g.y + g.height / 2.0, 400, 1.5);
    }

    // A screenshot of the right frame lands well above this; the desktop far below.
    static constexpr double minimumLikeness = 20;

    TempDir dir_;
    std::unique_ptr<TeacherNetwork> network_;
    std::unique_ptr<PrivateXServer> xServer_;
    std::unique_ptr<XScreen> screen_;
    std::unique_ptr<BackgroundProcess> witness_;
    std::string witnessId_;
    std::unique_ptr<BackgroundProcess> teacher_;
    std::string teacherKey_;
    std::unique_ptr<BackgroundProcess> student_;
    std::vector<RgbPicture> frames_;
    std::size_t statusRead_ = 0;
    RgbPicture last_;
    std::filesystem::path failedScreen_;
};

TEST_F(PresentationOnAStudentMachine,
       FullScreenCoversTheScreenHoldsTheInputAndOpensWithThePassword) {
    screen_->xdotool(atWitness + "key c click 1");
    ASSERT_TRUE(witness_->waitForLine(heard(keyC), 10s)) << "the other program hears the keyboard";
    ASSERT_TRUE(witness_->waitForLine("button 1", 10s));
    ASSERT_TRUE(waitForScreen(showsTheWitness));
    const RgbPicture desktop = last_;

    forgetStatus();
    present("fullscreen");
    EXPECT_LT(teacherLikeness(desktop), 12) << "the desktop is nothing like the teacher's picture";
    EXPECT_TRUE(waitForStatus(reports(true, "fullscreen"))) << diagnostics();
    ASSERT_TRUE(waitForScreen([&](const RgbPicture& s) {
        return showsTheTeacherOverEverything(s);
    })) << "likeness "
        << teacherLikeness(last_) << diagnostics();

    const std::size_t inputBefore = witness_->lines().size();
    screen_->xdotool(atWitness + "key a click 1 click 3 key alt+Tab key ctrl+alt+Delete");
    // Another program raised above the lock is covered again.
    screen_->xdotool("windowraise " + witnessId_);
    ASSERT_TRUE(
        waitForScreen([&](const RgbPicture& s) { return showsTheTeacherOverEverything(s); }));
    forgetStatus();
    EXPECT_TRUE(waitForStatus(reports(true, "fullscreen"))) << "still locked";

    // The emergency unlock: the panel opens over the picture, then the configured password.
    screen_->xdotool("key ctrl+alt+super+u");
    ASSERT_TRUE(waitForScreen(showsUnlockPanel, 10s)) << diagnostics();
    ASSERT_FALSE(showsWrongPasswordHint(last_));
    screen_->xdotool("type --delay 30 not-the-password");
    screen_->xdotool("key Return");
    ASSERT_TRUE(waitForScreen(showsWrongPasswordHint, 10s)) << diagnostics();
    forgetStatus();
    EXPECT_TRUE(waitForStatus(reports(true, "fullscreen"))) << "a wrong password keeps the lock";
    screen_->xdotool(std::string("type --delay 30 ") + unlockPassword);
    screen_->xdotool("key Return");
    forgetStatus();
    EXPECT_TRUE(waitForStatus(reports(false, std::nullopt))) << diagnostics();
    ASSERT_TRUE(waitForScreen(showsTheWitness)) << diagnostics();

    // The keyboard is the other program's again; nothing typed or clicked while locked, and
    // not the password, reached it before this key.
    screen_->xdotool(atWitness + "key b");
    ASSERT_TRUE(witness_->waitForLine(heard(keyB), 10s)) << diagnostics();
    EXPECT_EQ(witnessInput(inputBefore), std::vector<std::string>{heard(keyB)});
    EXPECT_EQ(student_->output().find(unlockPassword), std::string::npos);
}

TEST_F(PresentationOnAStudentMachine, WindowModeLeavesTheKeyboardAndTheTeacherSwitchesAndIsLost) {
    screen_->xdotool(atWitness + "key c");
    ASSERT_TRUE(witness_->waitForLine(heard(keyC), 10s)) << "the other program hears the keyboard";

    forgetStatus();
    present("window");
    EXPECT_TRUE(waitForStatus(reports(false, "window"))) << diagnostics();
    expectCentredPresenterWindow();
    ASSERT_TRUE(waitForScreen(showsTheWitness)) << "nothing covers the other program";
    screen_->xdotool(atWitness + "key d");
    EXPECT_TRUE(witness_->waitForLine(heard(keyD), 10s)) << "keys still reach other programs";

    // The teacher switches to full screen: the window goes, the lock covers everything.
    forgetStatus();
    teacher_->sendLine("command display mode=fullscreen");
    EXPECT_TRUE(waitForStatus(reports(true, "fullscreen"))) << diagnostics();
    ASSERT_TRUE(waitForScreen([&](const RgbPicture& s) {
        return showsTheTeacherOverEverything(s);
    })) << "likeness "
        << teacherLikeness(last_) << diagnostics();
    auto window = screen_->window(presenterTitle);
    EXPECT_FALSE(window && window->viewable) << "the presenter window is gone";
    const std::size_t inputBefore = witness_->lines().size();
    screen_->xdotool(atWitness + "key e click 1");

    // And back to the window: the keyboard is free again, and nothing typed under the lock
    // arrives late.
    forgetStatus();
    teacher_->sendLine("command display mode=window");
    EXPECT_TRUE(waitForStatus(reports(false, "window"))) << diagnostics();
    expectCentredPresenterWindow();
    ASSERT_TRUE(waitForScreen(showsTheWitness));
    screen_->xdotool(atWitness + "key f");
    ASSERT_TRUE(witness_->waitForLine(heard(keyF), 10s)) << diagnostics();
    EXPECT_EQ(witnessInput(inputBefore), std::vector<std::string>{heard(keyF)});

    // Full screen once more, then the teacher's machine is gone for good: the lock counts down
    // the default DisconnectUnlockSeconds and lets go by itself, although every reconnect (one
    // each 5 s) fails and reports another loss.
    forgetStatus();
    teacher_->sendLine("command display mode=fullscreen");
    EXPECT_TRUE(waitForStatus(reports(true, "fullscreen"))) << diagnostics();
    ASSERT_TRUE(
        waitForScreen([&](const RgbPicture& s) { return showsTheTeacherOverEverything(s); }));
    teacher_->signal(SIGKILL);
    const auto lost = Clock::now();
    EXPECT_TRUE(student_->waitForLine("sonorvale.connection: session with teacher", 20s))
        << diagnostics();
    ASSERT_TRUE(waitForScreen(showsTheWitness, 30s)) << diagnostics();
    const auto released = Clock::now() - lost;
    EXPECT_GE(released, 14500ms) << "released before its 15 seconds";
    // The countdown's 15 s, one tick of its one-second timer, and time to see the screen change.
    EXPECT_LE(released, 18s);
    screen_->xdotool(atWitness + "key g");
    EXPECT_TRUE(witness_->waitForLine(heard(keyG), 10s)) << diagnostics();
}

}  // namespace
}  // namespace sonorvale::testing
