// The presentation state machine: which screen shows the stream, on which layer, and how a
// lost or returning teacher, the emergency unlock and the session id change that.

#include "core/support/json_fields.hpp"
#include "tests/gui/app/app_fixture.hpp"
#include "tests/gui/app/silent_teacher.hpp"
#include "tests/support/access_units.hpp"
#include "tests/support/ffmpeg_streams.hpp"

namespace sonorvale::student {
namespace {

using namespace ConnectionEvents;
using namespace std::chrono_literals;

// Runs the whole controller with recorded screens and a hand-driven clock. Events go straight in
// through handle(), as if the connection had delivered them, so the tests decide what the teacher
// does and when.
class Presentation : public testing::AppFixture {
  protected:
    // A 3 s countdown lets a test step through every second of it. A session is opened at once
    // because handle() needs a connection to name as the source of its events.
    void SetUp() override {
        start(Json{
            {"DiscoveryPort", sonorvale::testing::freePort(true)},
            {"DisconnectUnlockSeconds",
             3}}.dump());
        reconnect();
    }

    // A new current session (to a teacher that never answers, so only the test's events
    // reach the controller).
    void reconnect() {
        app->session().connect("127.0.0.1", teacher.port());
        connection = app->session().connection();
        ASSERT_TRUE(connection);
    }
    // Dereferences the connection of the last reconnect(), so that must have run first.
    void handle(Event event) { app->handle(std::move(event), *connection); }
    void startPresentation(std::optional<std::string> mode = std::nullopt,
                           std::optional<std::string> sessionId = std::nullopt,
                           std::string codec = "h264") {
        VideoStartInfo info{.Codec = codec, .Width = 1280, .Height = 720, .Fps = 30};
        info.DisplayMode = std::move(mode);
        info.SessionId = std::move(sessionId);
        handle(Start{info});
    }
    bool nothingShown() const { return !screens->locked && !screens->presenterShown; }
    // The stream in network-sized pieces, as frame packets bring it.
    void feed(const Bytes& stream) {
        constexpr std::size_t piece = 1316;
        // The last piece ends with the stream: 3000 bytes go out as pieces of 1316, 1316 and 368.
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            handle(Frame{
                Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + piece))});
        }
    }
    testing::SilentTeacher teacher;
    std::shared_ptr<StudentConnection> connection;
};

TEST_F(Presentation, FullScreenAndWindowSwapWithANewLayerAndStopReleasesEverything) {
    startPresentation();
    ASSERT_TRUE(screens->locked);
    EXPECT_EQ(screens->lockStatus, "正在等待教师画面…");
    EXPECT_EQ(app->status().text(), "教师演示中 · 键鼠已锁定");
    EXPECT_FALSE(app->mayQuit()) << "no quitting while the lock is up";
    auto report = app->statusReport(StudentApp::uptimeSeconds());
    EXPECT_TRUE(report.Locked);
    EXPECT_EQ(report.Mode, "fullscreen");
    const auto lockLayer = screens->lockPrimary;

    handle(DisplayMode{"window"});
    EXPECT_FALSE(screens->locked);
    ASSERT_TRUE(screens->presenterShown);
    EXPECT_NE(screens->presenterLayer, lockLayer) << "a layer belongs to one screen";
    EXPECT_EQ(app->status().text(), "教师演示中 · 窗口模式");
    EXPECT_EQ(app->statusReport(StudentApp::uptimeSeconds()).Mode, "window");
    const auto windowLayer = screens->presenterLayer;

    handle(DisplayMode{"fullscreen"});
    EXPECT_FALSE(screens->presenterShown);
    ASSERT_TRUE(screens->locked);
    EXPECT_NE(screens->lockPrimary, windowLayer);

    handle(Stop{});
    EXPECT_TRUE(nothingShown());
    EXPECT_EQ(app->status().text(), "演示已结束 · 等待教师下次连接");
    EXPECT_TRUE(app->mayQuit());
    EXPECT_FALSE(app->statusReport(StudentApp::uptimeSeconds()).Mode);
}

TEST_F(Presentation, TheStatusLineSaysSoWhenTheSessionLeavesInputFree) {
    screens->inputLocked = false;  // a Wayland compositor without a shortcuts inhibitor
    startPresentation();
    ASSERT_TRUE(screens->locked) << "the screens are covered all the same";
    EXPECT_EQ(app->status().text(), "教师演示中 · 键鼠未锁定");
}

TEST_F(Presentation, TheStatusLineFollowsTheDesktopRefusingAndGrantingInputDuringTheLock) {
    startPresentation();
    ASSERT_EQ(app->status().text(), "教师演示中 · 键鼠已锁定");
    // The lock starts out granted, so this order covers a refusal, a grant after it and a second
    // refusal within one presentation.
    for (bool granted : {false, true, false}) {
        screens->inputLocked = granted;
        screens->lock->onInputLockChanged();
        EXPECT_EQ(app->status().text(),
                  granted ? "教师演示中 · 键鼠已锁定" : "教师演示中 · 键鼠未锁定");
    }
    handle(Stop{});
    // Taken after the stop; the late answer that follows says granted, which would otherwise put
    // the locked text back.
    const std::string ended = app->status().text();
    screens->inputLocked = true;
    screens->lock->onInputLockChanged();
    EXPECT_EQ(app->status().text(), ended) << "an answer after the lock leaves the line alone";
}

TEST_F(Presentation, TheReportedFrameRatesCountPicturesOfTheMainScreenOnly) {
    startPresentation();
    const double start = StudentApp::uptimeSeconds();
    // Opens the measuring interval. The next report comes at start + 1, so its rates cover one
    // second and a limit of 2.0 stands for two pictures.
    app->statusReport(start);

    // Samples that reach the layers but do not decode into pictures do not count: of this
    // broken stream's 22 samples the decoder makes a picture of two at most.
    namespace units = sonorvale::testing::AccessUnits;
    feed(units::transportStream({units::sps(), units::pps(), units::idr(1, 2000)}, 0));
    // Four times the layer's limit of errors without a picture, to give the sink enough broken
    // input to reach the failed status awaited below.
    for (std::uint8_t tag = 2; tag < 2 + 4 * DisplayLayer::maxErrorsWithoutPicture; ++tag) {
        feed(units::transportStream({units::slice(tag, 2000)}, std::uint64_t{3000} * tag));
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screens->lockPrimary->status() == VideoSink::Status::failed; },
                        testing::waitLimitMs));
    const auto broken = app->statusReport(start + 1);
    EXPECT_LE(broken.DecodedFps, 2.0);
    EXPECT_LE(broken.DisplayedFps, 2.0);

    // A real stream, in a presentation of its own (the broken stream's clock would make its
    // first pictures late): every picture the main screen's layer decodes and shows counts
    // once, and the second screen's pictures not at all. Reports one second apart turn rates
    // into counts.
    handle(Stop{});
    startPresentation();
    constexpr int frames = 30;
    feed(sonorvale::testing::fileBytes(sonorvale::testing::transportStream(
        {.width = 320, .height = 180, .frames = frames, .keyFrameInterval = frames})));
    // The last report was made at start + 1 and count() adds one before it reports, so its first
    // interval runs from start + 1 to start + 2. These times are passed in, so the second holds
    // however long the wait really takes.
    double reportedAt = start + 1;
    double decoded = 0;
    double shown = 0;
    // Each report starts a new interval, so pictures counted in one are gone from the next and
    // have to be summed here.
    const auto count = [&] {
        const auto report = app->statusReport(++reportedAt);
        decoded += report.DecodedFps;
        shown += report.DisplayedFps;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            count();
            return shown >= 1;
        },
        testing::waitLimitMs));
    QTest::qWait(500);  // the renderer and the layers finish their work
    // Picks up the pictures finished since the last poll.
    count();
    EXPECT_LE(shown, decoded) << "a picture is decoded before it is shown";
    // An upper bound: counting a second layer as well could take the sum to 60, twice the 30
    // pictures sent.
    EXPECT_LE(decoded, frames);
}

TEST_F(Presentation, StartChoosesTheScreenByModeAndCodec) {
    struct Case {
        const char* name;
        std::optional<std::string> mode;
        std::string codec;
        bool locked;
        bool window;
        std::string status;
    };
    // Mode and codec are matched without regard to case, an absent mode means full screen, and an
    // unsupported codec shows nothing even when a window is asked for.
    const Case cases[] = {
        {"absent mode", std::nullopt, "h264", true, false, "教师演示中 · 键鼠已锁定"},
        {"window in capitals", "Window", "h264", false, true, "教师演示中 · 窗口模式"},
        {"codec in capitals", std::nullopt, "H264", true, false, "教师演示中 · 键鼠已锁定"},
        {"another codec", "window", "hevc", false, false, "不支持的视频编码：hevc"},
    };
    for (const Case& c : cases) {
        startPresentation(c.mode, std::nullopt, c.codec);
        EXPECT_EQ(screens->locked, c.locked) << c.name;
        EXPECT_EQ(screens->presenterShown, c.window) << c.name;
        EXPECT_EQ(app->status().text(), c.status) << c.name;
        handle(Stop{});
    }
}

TEST_F(Presentation, ALostTeacherReleasesTheLockAfterTheCountdown) {
    startPresentation();
    handle(Disconnected{"教师机已断开连接。"});
    // The reason goes to the status line while the countdown runs on the lock screen.
    EXPECT_EQ(app->status().text(), "连接中断 · 教师机已断开连接。");
    for (const char* expected :
         {"连接中断 · 3 秒后自动解锁", "连接中断 · 2 秒后自动解锁", "连接中断 · 1 秒后自动解锁"}) {
        // Checked before the clock moves: 3, 2 and 1 are each seen with the lock still up, and the
        // third second takes it down.
        EXPECT_EQ(screens->lockStatus, expected);
        EXPECT_TRUE(screens->locked);
        record->timers->advance(1s);
    }
    EXPECT_FALSE(screens->locked);
    EXPECT_EQ(app->status().text(), "连接已断开 · 已自动解除演示锁定");
}

// Leaves the countdown out of the configuration and opens no session, so a test has to call
// reconnect() before handle().
class PresentationWithTheDefaultCountdown : public Presentation {
  protected:
    void SetUp() override {
        start(Json{{"DiscoveryPort", sonorvale::testing::freePort(true)}}.dump());
    }
};

// A teacher that stays away: every reconnect attempt (one each 5 s) fails and reports another
// loss, and one reaches the teacher, who does not present and drops again. None of that gives
// the lock more time than the default 15 s from the first loss.
TEST_F(PresentationWithTheDefaultCountdown, ATeacherWhoStaysAwayCannotHoldTheScreenUp) {
    const int seconds = AppConfig{}.DisconnectUnlockSeconds;
    ASSERT_EQ(seconds, 15);
    for (const char* mode : {"fullscreen", "window"}) {
        SCOPED_TRACE(mode);
        reconnect();
        startPresentation(std::string(mode));
        handle(Disconnected{"教师机已断开连接。"});
        int elapsed = 0;
        for (; elapsed < seconds && !nothingShown(); ++elapsed) {
            // Losses come after 4, 10 and 14 seconds. The middle attempt begins at 9 and stays
            // connected for a second, so the text then reads 5 s, between 11 s at the first of
            // these losses and 1 s at the last.
            if (elapsed % 5 == 4) {
                reconnect();
                if (elapsed == 9) {
                    handle(Connected{"127.0.0.1"});
                    // One second is shorter than the three a returning teacher has to resume, so
                    // the presentation is still up when the teacher drops again.
                    record->timers->advance(1s);
                    ++elapsed;
                }
                handle(Disconnected{"连接被拒绝"});
                // Each screen has its own status text, so the countdown is read from the one that
                // this mode shows.
                const std::string shown =
                    mode == std::string("window") ? screens->presenterStatus : screens->lockStatus;
                EXPECT_EQ(shown,
                          "连接中断 · " + std::to_string(seconds - elapsed) + " 秒后自动解锁")
                    << "a new loss keeps counting after " << elapsed << " s";
            }
            record->timers->advance(1s);
        }
        EXPECT_TRUE(nothingShown());
        // The loop also ends when the screen goes early, so the equality is what rules that out.
        EXPECT_EQ(elapsed, seconds) << "the screen let go exactly at the end of the countdown";
        EXPECT_EQ(app->status().text(), "连接已断开 · 已自动解除演示锁定");
    }
}

TEST_F(Presentation, AReturningTeacherHasThreeSecondsToResume) {
    for (bool resumes : {false, true}) {
        startPresentation(std::string("window"));
        handle(Disconnected{std::nullopt});
        record->timers->advance(1s);
        reconnect();
        handle(Connected{"127.0.0.1"});
        EXPECT_EQ(screens->presenterStatus, "正在等待教师画面…") << "the countdown is not shown";
        if (resumes) startPresentation(std::string("window"));
        // Longer than the 2 s left of the countdown and the 3 s given to resume, so a window that
        // is still up shows that the new start cancelled both.
        record->timers->advance(5s);
        EXPECT_EQ(screens->presenterShown, resumes);
        if (!resumes) {
            EXPECT_EQ(app->status().text(), "已连接教师机 127.0.0.1 · 演示已结束");
        }
        handle(Stop{});
    }
}

TEST_F(Presentation, TheUnlockedPresentationStaysHiddenUntilAnotherSessionStarts) {
    EXPECT_EQ(screens->unlockPassword, AppConfig{}.UnlockPassword);
    startPresentation(std::nullopt, std::string("A"));
    screens->lock->onEmergencyUnlock();
    EXPECT_TRUE(nothingShown());
    EXPECT_EQ(app->status().text(), "已执行紧急解锁 · 教师下次开始演示时恢复");

    // The teacher repeats the same presentation after a drop: it stays hidden.
    handle(Disconnected{std::nullopt});
    reconnect();
    handle(Connected{"127.0.0.1"});
    startPresentation(std::nullopt, std::string("A"));
    EXPECT_TRUE(nothingShown());
    EXPECT_TRUE(app->presentation().presenting())
        << "the hidden presentation still counts as running";
    // A mode change puts a running presentation on another screen, so it must not bring a hidden
    // one back.
    handle(DisplayMode{"window"});
    EXPECT_TRUE(nothingShown());

    startPresentation(std::nullopt, std::string("B"));
    EXPECT_TRUE(screens->locked) << "another session shows";
    handle(Stop{});
    startPresentation(std::nullopt, std::string("A"));
    EXPECT_TRUE(screens->locked) << "after a stop the same id shows again";
}

TEST_F(Presentation, ThePresenterBarRaisesTheHand) {
    startPresentation(std::string("window"));
    // The bar only passes the click on: the raised state is kept by the status menu, which needs
    // the session opened in SetUp() and then updates the bar.
    screens->presenter->onToggleHand();
    EXPECT_TRUE(app->statusMenu().handRaised());
    EXPECT_TRUE(screens->presenterHandRaised);
    handle(HandCleared{});
    EXPECT_FALSE(screens->presenterHandRaised);
}

}  // namespace
}  // namespace sonorvale::student
