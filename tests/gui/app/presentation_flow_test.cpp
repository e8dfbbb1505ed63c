// The presentation flow on its own: what it tells the rest of the program as the screen
// changes, and windowed test mode's run, which shows nothing and ends with the self-check.

#include "student/app/presentation_flow.hpp"

#include "tests/gui/app/flow_fixture.hpp"

namespace sonorvale::student {
namespace {

using namespace std::chrono_literals;

class PresentationOnItsOwn : public testing::FlowFixture {
  protected:
    std::unique_ptr<PresentationFlow> makeFlow() {
        auto flow = std::make_unique<PresentationFlow>(
            *classroom.lock, *classroom.presenter, classroom.makeLayer, config, *platform.timers,
            *platform.mainQueue, status, lines, 0.0);
        // The callbacks read and count through the fixture, so a test can change sessionOpen while
        // the flow runs, and the flow must be destroyed before the fixture.
        flow->sessionOpen = [this] {
            return sessionOpen;
        };
        flow->onScreensChanged = [this] {
            ++screenChanges;
        };
        flow->onEnded = [this] {
            ++ended;
        };
        flow->exit = platform.exit;
        return flow;
    }
    static VideoStartInfo h264(std::optional<std::string> sessionId = std::nullopt) {
        VideoStartInfo info{.Codec = "h264", .Width = 1280, .Height = 720, .Fps = 30};
        info.SessionId = std::move(sessionId);
        return info;
    }

    bool sessionOpen = true;
    int screenChanges = 0;
    int ended = 0;
};

TEST_F(PresentationOnItsOwn, OnlyTheTeachersStopEndsThePresentationForTheRestOfTheProgram) {
    auto flow = makeFlow();
    flow->start(h264("A"));
    ASSERT_TRUE(screens->locked);
    EXPECT_GT(screenChanges, 0) << "the quit line learns the lock is up";

    struct Case {
        const char* name;
        std::function<void()> release;
        int ended;
    };
    const Case cases[] = {
        {"emergency unlock", [&] { screens->lock->onEmergencyUnlock(); }, 0},
        {"a lost teacher's countdown",
         [&] {
             sessionOpen = false;
             flow->teacherLost();
             // The clock moves by the whole countdown in one step; advance() still runs each tick
             // that falls due on the way, including one due exactly at the end.
             record->timers->advance(std::chrono::seconds(config.DisconnectUnlockSeconds));
         },
         0},
        {"the teacher's stop", [&] { flow->stop(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so a count of 1 in the last one can come from that stop alone.
        ended = 0;
        // The countdown case leaves this false, and the case after it starts with an open session
        // again.
        sessionOpen = true;
        // The case name doubles as session id: an emergency unlock keeps its own session hidden,
        // so reusing one id would leave the next case with nothing on screen.
        flow->start(h264(std::string(c.name)));
        ASSERT_TRUE(flow->screenShowing());
        const int changesBefore = screenChanges;
        c.release();
        EXPECT_FALSE(flow->screenShowing());
        EXPECT_GT(screenChanges, changesBefore) << "the quit line learns the lock is down";
        EXPECT_EQ(ended, c.ended) << "a parked update waits for the teacher's stop only";
    }
}

TEST_F(PresentationOnItsOwn, ALostTeacherWithNothingOnScreenStartsNoCountdown) {
    auto flow = makeFlow();
    flow->teacherLost();
    flow->teacherReturned("127.0.0.1");
    // Four times the default 15 s countdown, so one started by mistake would have run out and left
    // its traces by now.
    record->timers->advance(1min);
    EXPECT_TRUE(screens->lockStatus.empty());
    EXPECT_TRUE(screens->presenterStatus.empty());
    EXPECT_EQ(status.text(), "正在启动学生端…");
    EXPECT_EQ(screenChanges, 0);
}

TEST_F(PresentationOnItsOwn, WindowedTestModeShowsNothingAndEndsTheRunWithItsSelfCheck) {
    useWindowedTestMode();
    auto flow = makeFlow();
    flow->start(h264());
    EXPECT_FALSE(flow->screenShowing()) << "neither the lock nor the presenter";
    flow->stop();
    const std::vector<std::string> expected = {
        "[mac-student] Start，开始显示，模式 fullscreen",
        "[mac-student] 自检解码：未存图，解码错误 0 次",
        "[mac-student] Stop，已送显 0 帧，图层状态 正常",
    };
    std::vector<std::string> run;
    // Only the start, self-check and stop lines are compared; lines about the test window or the
    // state are left out.
    for (const auto& line : record->testLines) {
        if (!line.contains("测试窗口") && !line.contains("状态：")) run.push_back(line);
    }
    EXPECT_EQ(run, expected);
    // The exit falls due 500 ms after the stop: at 499 ms no status is set, and one more
    // millisecond sets it.
    record->timers->advance(499ms);
    EXPECT_FALSE(record->exitStatus) << "the last lines reach the terminal first";
    record->timers->advance(1ms);
    EXPECT_EQ(record->exitStatus, 1) << "a run that handed on no picture failed";
}

}  // namespace
}  // namespace sonorvale::student
