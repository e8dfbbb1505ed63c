// The status menu flow on its own: the input-control line asked once, the quit line following
// the screen, and the raised hand on the menu, the presenter's bar and in the report.

#include "student/app/status_menu_flow.hpp"

#include "tests/gui/app/flow_fixture.hpp"

namespace sonorvale::student {
namespace {

// Input control as a desktop session grants it, counting how often it is asked.
struct CountedInputLock : InputLock {
    bool trusted = false;
    // Mutable because isTrusted() is const and still has to count.
    mutable int asked = 0;
    bool isTrusted() const override {
        ++asked;
        return trusted;
    }
};

class StatusMenuOnItsOwn : public testing::FlowFixture {
  protected:
    // Sets the callbacks before show() and start(), so they are in place when the flow first needs
    // them. The lock and the flags belong to the fixture and are shared by every flow made in a
    // test.
    std::unique_ptr<StatusMenuFlow> makeFlow() {
        auto flow = std::make_unique<StatusMenuFlow>(config, dir / "config.json", StudentProfile{},
                                                     false, *platform.alerts, *platform.loginItem,
                                                     *platform.desktop, inputLock, *platform.timers,
                                                     classroom, status, lines);
        flow->sessionOpen = [this] {
            return sessionOpen;
        };
        flow->reportStatus = [this] {
            ++reports;
        };
        flow->screenShowing = [this] {
            return showing;
        };
        flow->show({});
        flow->start();
        return flow;
    }

    CountedInputLock inputLock;
    bool sessionOpen = false;
    bool showing = false;
    int reports = 0;
};

TEST_F(StatusMenuOnItsOwn, InputControlIsAskedOnceAndTheQuitLineFollowsTheScreen) {
    struct Case {
        bool trusted;
        const char* line;
        bool clickable;
    };
    const Case cases[] = {
        {false, "⚠️ 未开启“辅助功能”权限（点此授权）", true},
        {true, "键鼠锁定权限：已开启", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        inputLock.trusted = c.trusted;
        // The lock outlives each case's flow, so its count starts again here.
        inputLock.asked = 0;
        // The answer is kept for the life of a flow, so each case needs a new one.
        auto flow = makeFlow();
        const auto& lines = flow->menu().lines();
        // Starts with the quit line disabled, enables it and disables it again, so changes in both
        // directions are seen.
        for (bool screenShows : {true, false, true}) {
            showing = screenShows;
            // The flow looks at the screen from a timer, so the line follows only after the clock
            // reaches the next tick.
            record->timers->advance(StatusMenuFlow::quitLineInterval);
            EXPECT_EQ(lines.quit->isEnabled(), !screenShows);
        }
        EXPECT_EQ(lines.permission->text().toStdString(), c.line);
        EXPECT_EQ(lines.permission->isEnabled(), c.clickable);
        // Three ticks have passed since the flow was made, and none of them asked again.
        EXPECT_EQ(inputLock.asked, 1) << "the session type does not change while it runs";
    }
}

TEST_F(StatusMenuOnItsOwn, TheInputControlLineFollowsTheDesktopRefusingWhatTheSessionAllows) {
    inputLock.trusted = true;
    auto flow = makeFlow();
    const auto& lines = flow->menu().lines();
    const InputLockReport refused = InputLock::refusedByDesktop();
    // The last step is a refusal, which the explanation asked for below depends on.
    for (bool granted : {false, true, false}) {
        SCOPED_TRACE(granted);
        flow->inputLockChanged(granted);
        EXPECT_EQ(lines.permission->text(),
                  granted ? QStringLiteral("键鼠锁定权限：已开启") : refused.menuLine);
        EXPECT_EQ(lines.permission->isEnabled(), !granted);
    }
    // The alert follows the desktop's latest answer, not the permission of the session, which is
    // still true.
    flow->explainInputControl();
    ASSERT_EQ(record->alerts.size(), 1u);
    EXPECT_EQ(record->alerts[0].first, refused.missingTitle.toStdString());

    // A session that never allowed the lock keeps saying why.
    inputLock.trusted = false;
    auto untrusted = makeFlow();
    // Read before the desktop's answer, because a refusal there must not replace this reason with
    // its own text.
    const QString line = untrusted->menu().lines().permission->text();
    untrusted->inputLockChanged(false);
    EXPECT_EQ(untrusted->menu().lines().permission->text(), line);
}

TEST_F(StatusMenuOnItsOwn, TheHandGoesUpWithASessionAndComesDownWhenTheTeacherAnswers) {
    auto flow = makeFlow();
    // Without a session the toggle ends in an alert and sends no report: the count below is 1
    // after the second toggle.
    flow->toggleHand();
    ASSERT_EQ(record->alerts.size(), 1u);
    EXPECT_EQ(record->alerts[0].first, "尚未连接教师机");
    EXPECT_FALSE(flow->handRaised());

    sessionOpen = true;
    flow->toggleHand();
    StudentStatusMessage report;
    flow->describe(report);
    EXPECT_EQ(report.HandRaised, true);
    EXPECT_TRUE(screens->presenterHandRaised);
    EXPECT_EQ(flow->menu().lines().hand->text().toStdString(), "✋ 已举手（点击取消）");
    EXPECT_EQ(status.text(), "✋ 已向教师端发送举手求助");
    EXPECT_EQ(reports, 1) << "the teacher learns it at once";

    flow->handCleared();
    // The same report object is filled again, so describe() has to write false over the earlier
    // true.
    flow->describe(report);
    EXPECT_EQ(report.HandRaised, false);
    EXPECT_FALSE(screens->presenterHandRaised);
    EXPECT_EQ(status.text(), "教师已回应你的举手");
    EXPECT_EQ(reports, 2);
}

}  // namespace
}  // namespace sonorvale::student
