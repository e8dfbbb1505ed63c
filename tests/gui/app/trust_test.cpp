// The controller's side of trust: the pairing prompt it offers and what the student's answer
// does, the trusted-teachers window and its disconnect rule, and the menu's profile line.

#include <QMenu>

#include "core/config/trusted_teachers.hpp"
#include "core/support/machine_info.hpp"
#include "tests/gui/app/app_fixture.hpp"
#include "tests/gui/app/in_process_teacher.hpp"
#include "tests/gui/app/silent_teacher.hpp"
#include "tools/teacher/teacher_actions.hpp"

namespace sonorvale::student {
namespace {

using testing::InProcessTeacher;
using testing::waitLimitMs;

// Runs the application against a teacher in the same process. The helpers build on each other:
// startPairing() brings up an unverified session, requestPairing() needs that session, and
// submit() needs the prompt that the request opened.
class Trust : public testing::AppFixture {
  protected:
    void startPairing(InProcessTeacher& teacher) {
        AppFixture::start(teacher.pairingConfigFor(sonorvale::testing::freePort(true)));
        ASSERT_TRUE(record->alerts.empty());
        app->session().connect("127.0.0.1", teacher.server().port());
        // A session key without verification is the state in which pairing can begin. The
        // connection is tested first because it may still be null, and qWaitFor keeps the event
        // loop running so that queued events arrive.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return app->session().connection() &&
                       app->session().connection()->sessionTeacherKey();
            },
            waitLimitMs))
            << app->status().text();
    }
    void requestPairing(InProcessTeacher& teacher, const std::string& pairId) {
        // Earlier prompts stay in the list, so the wait is for growth beyond this count and not
        // for a list that is merely non-empty.
        std::size_t before = screens->pairingShown.size();
        PairAction pair;
        pair.code = code;
        pair.pairId = pairId;
        pair.teacherName = "三楼机房教师机";
        ASSERT_TRUE(teacher.server().perform(pair));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return screens->pairingShown.size() > before; }, waitLimitMs))
            << app->status().text();
    }
    // Types `typed` into the prompt and waits for the session's answer.
    PairOutcome submit(const std::string& typed, const std::string& name = "我的老师") {
        std::optional<PairOutcome> answer;
        screens->pairingSubmit(typed, name, [&](PairOutcome outcome) { answer = outcome; });
        // A function that returns a value cannot use ASSERT, so a timeout is recorded as a failure
        // here and "expired" is returned only to let the test go on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, waitLimitMs));
        return answer.value_or(PairOutcome::expired());
    }
    std::filesystem::path storePath() const { return dir / "xdg/Sonorvale/trusted-teachers.json"; }

    // Both sides use this code: requestPairing() hands it to the teacher, and tests type it into
    // the prompt.
    const std::string code = "246813";
};

TEST_F(Trust, TypingTheProjectedCodePairsAndTheNextSessionIsVerified) {
    InProcessTeacher teacher(dir.path());
    startPairing(teacher);
    requestPairing(teacher, "pair-1");
    const PairRequestInfo& shown = screens->pairingShown.back();
    EXPECT_EQ(shown.pairId, "pair-1");
    EXPECT_EQ(shown.teacherName, "三楼机房教师机");
    EXPECT_EQ(shown.teacherKey, teacher.server().publicKey());
    EXPECT_EQ(app->status().text(), "教师机 127.0.0.1 请求配对，请输入投影上的验证码。");

    // A wrong code does not use up the request: the next submit() answers the same prompt and
    // succeeds.
    EXPECT_EQ(submit("111111"), PairOutcome::wrongCode(4));
    EXPECT_FALSE(app->session().connection()->teacherVerified());
    // Spaces and hyphens are ignored, so "24 68-13" counts as 246813.
    EXPECT_EQ(submit("24 68-13"), PairOutcome::success());
    EXPECT_TRUE(app->session().connection()->teacherVerified());
    EXPECT_EQ(app->status().text(), "已信任教师机“我的老师”");
    // The entry is stored under the name the student typed, not under the one the teacher sent
    // with the request.
    EXPECT_EQ(TrustedTeachers::name(teacher.server().publicKey(), storePath()), "我的老师");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            auto sessions = teacher.server().sessions();
            return !sessions.empty() && sessions.back().pairProofsVerified == 1;
        },
        waitLimitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            auto sessions = teacher.server().sessions();
            return sessions.back().lastStatus && sessions.back().lastStatus->TeacherVerified;
        },
        waitLimitMs))
        << "the success is reported at once";

    // The session ends; the next one is trusted from the handshake on.
    auto first = app->session().connection();
    first->cancel();
    // The controller has to let go of the first session before connecting again, or the next wait
    // could be satisfied by the old, already verified one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->session().connection(); }, waitLimitMs));
    EXPECT_GE(screens->pairingCloses, 1) << "a lost session closes the prompt";
    app->session().connect("127.0.0.1", teacher.server().port());
    // No pairing is requested this time, so the key stored by the first session is what verifies
    // this one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return app->session().connection() && app->session().connection()->teacherVerified();
        },
        waitLimitMs))
        << app->status().text();
}

TEST_F(Trust, AnAnswerForASessionThatIsGoneIsExpiredWithoutAskingIt) {
    InProcessTeacher teacher(dir.path());
    startPairing(teacher);
    requestPairing(teacher, "pair-gone");
    app->session().connection()->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->session().connection(); }, waitLimitMs));
    // The code is the right one, so only the ended session can be the reason for "expired", and
    // nothing may be stored as trusted.
    EXPECT_EQ(submit(code), PairOutcome::expired());
    EXPECT_TRUE(TrustedTeachers::loadEntries(storePath()).empty());
}

TEST_F(Trust, LaterKeepsThatRequestAwayUntilConnectNow) {
    InProcessTeacher teacher(dir.path());
    startPairing(teacher);
    // The teacher runs on this machine, so the connection's last word is the note that says
    // so; it arrives just after "connected".
    const std::string before = "已连接本机教师端，本机学生端不接收同屏。";
    // This text is what "以后再说" must bring back. Asking for pairing before it arrives would let the
    // note overwrite the prompt's status, or leave an older text to be restored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->status().text() == before; }, waitLimitMs))
        << app->status().text();
    requestPairing(teacher, "pair-a");
    EXPECT_EQ(app->status().text(), "教师机 127.0.0.1 请求配对，请输入投影上的验证码。");
    screens->pairingLater();
    EXPECT_TRUE(app->trust().declinedPairIds().contains("pair-a"));
    EXPECT_EQ(app->status().text(), before) << "no longer asks for the code";

    // The connection raises a request again only after it expired or was replaced; the
    // controller is asked directly for the postponed one.
    auto& connection = *app->session().connection();
    // A copy, because the list grows when "pair-b" is shown and its last element is then a
    // different request.
    PairRequestInfo again = screens->pairingShown.back();
    app->handle(ConnectionEvents::PairRequested{again}, connection);
    EXPECT_EQ(screens->pairingShown.size(), 1u) << "a postponed request stays away";

    requestPairing(teacher, "pair-b");
    EXPECT_EQ(screens->pairingShown.back().pairId, "pair-b") << "a new request is shown";

    // Asking to connect is the student's own wish to proceed, so it clears the postponed ids, and
    // "pair-a" may be offered again even though the session never changed.
    app->connectNow();
    EXPECT_TRUE(app->trust().declinedPairIds().empty());
    EXPECT_EQ(app->status().text(), "已连接教师机，等待老师在教师端点“发起配对”。");
    app->handle(ConnectionEvents::PairRequested{again}, connection);
    EXPECT_EQ(screens->pairingShown.back().pairId, "pair-a") << "offered again after connectNow";
}

// Requests the controller must not offer even when one arrives (the session refuses most of
// them itself; the controller does not rely on that).
TEST_F(Trust, NoPromptWhenTheRoomDoesNotPairOrTheTeacherIsTrusted) {
    struct Case {
        const char* name;
        Json config;
    };
    const int port = sonorvale::testing::freePort(true);
    const Case cases[] = {
        {"administrator keys",
         {{"DiscoveryPort", port},
          {"TeacherPublicKeys", {"MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE"}}}},
        {"pairing switched off", {{"DiscoveryPort", port}, {"AllowPairing", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::SilentTeacher silent;
        // The old application goes first, so that whatever it still reports while ending is
        // cleared together with the rest of `screens`.
        app.reset();
        *screens = {};
        AppFixture::start(c.config.dump());
        // GoogleTest evaluates the streamed part only on failure, when the list has at least one
        // entry to index.
        ASSERT_TRUE(record->alerts.empty()) << record->alerts[0].second;
        app->session().connect("127.0.0.1", silent.port());
        PairRequestInfo request{"p", "教师机", "127.0.0.1", "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE",
                                std::chrono::steady_clock::now() + std::chrono::minutes(1)};
        // The event is handed to the controller directly, so the session's own refusals cannot
        // hide what the controller does. Only the prompt is held back; the status line still tells
        // of the request.
        app->handle(ConnectionEvents::PairRequested{request}, *app->session().connection());
        EXPECT_TRUE(screens->pairingShown.empty());
        EXPECT_EQ(app->status().text(), "教师机 127.0.0.1 请求配对，请输入投影上的验证码。");
    }

    InProcessTeacher teacher(dir.path());
    // A teacher verified by pairing on this very session is not offered again.
    app.reset();
    *screens = {};
    startPairing(teacher);
    requestPairing(teacher, "first");
    ASSERT_EQ(submit(code), PairOutcome::success());
    PairRequestInfo again = screens->pairingShown.back();
    // With a new id the request cannot be taken for the one already answered, so only the verified
    // teacher can be what holds the prompt back.
    again.pairId = "second";
    app->handle(ConnectionEvents::PairRequested{again}, *app->session().connection());
    EXPECT_EQ(screens->pairingShown.size(), 1u);
}

TEST_F(Trust, RemovingTheConnectedPairedTeacherEndsTheSession) {
    InProcessTeacher teacher(dir.path());
    startPairing(teacher);
    requestPairing(teacher, "pair-r");
    ASSERT_EQ(submit(code), PairOutcome::success());

    app->trust().showTrustedTeachers();
    ASSERT_EQ(screens->trustedShown, 1);
    EXPECT_FALSE(screens->trustedAdminLocked);
    EXPECT_EQ(screens->trustedCurrentKey, teacher.server().publicKey());

    // Another entry going leaves the session alone.
    ASSERT_TRUE(
        TrustedTeachers::add("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE", "别的教师机", storePath()));
    // trustedRemoved() does not say which entry went. The controller has to find out whether the
    // connected teacher is still trusted, and here it is, so the session stays.
    ASSERT_TRUE(TrustedTeachers::remove("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE", storePath()));
    screens->trustedRemoved();
    EXPECT_TRUE(app->session().connection());

    ASSERT_TRUE(TrustedTeachers::remove(teacher.server().publicKey(), storePath()));
    screens->trustedRemoved();
    // The removed key is the one this session was verified with, so the session has to end; that
    // happens through queued events, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->session().connection(); }, waitLimitMs));
    EXPECT_EQ(app->status().text(), "等待教师机连接");
}

TEST_F(Trust, WithAdministratorKeysRemovingAPairedEntryKeepsTheSession) {
    InProcessTeacher teacher(dir.path());
    AppFixture::start(teacher.configFor(sonorvale::testing::freePort(true)));
    // No pairing has stored anything in this test, so the folder is made by hand before the entry
    // is added.
    std::filesystem::create_directories(storePath().parent_path());
    ASSERT_TRUE(TrustedTeachers::add(teacher.server().publicKey(), "配对过", storePath()));
    app->session().connect("127.0.0.1", teacher.server().port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->session().connection()->teacherVerified(); },
                                waitLimitMs));

    app->trust().showTrustedTeachers();
    EXPECT_TRUE(screens->trustedAdminLocked);
    // The same key is trusted twice, by the configuration and by the store. Losing the stored
    // entry leaves the administrator's key in force, so the session must go on.
    ASSERT_TRUE(TrustedTeachers::remove(teacher.server().publicKey(), storePath()));
    screens->trustedRemoved();
    // A report sent after the removal reaches the teacher: the session was not ended first.
    StudentStatusMessage marker;
    marker.StudentName = "after-removal";
    app->session().connection()->sendStatus(marker);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            auto sessions = teacher.server().sessions();
            // Exactly one session rules out that the marker arrived over a new connection after
            // the first one had been dropped.
            return sessions.size() == 1 && sessions.back().lastStatus &&
                   sessions.back().lastStatus->StudentName == "after-removal";
        },
        waitLimitMs));
    EXPECT_TRUE(app->session().connection());
    EXPECT_TRUE(app->session().connection()->teacherVerified());
}

TEST_F(Trust, TheMenuHasEveryLineInOrder) {
    AppFixture::start("{}");
    QStringList titles;
    for (QAction* line : app->statusMenu().menu().menu().actions()) {
        titles << (line->isSeparator() ? QStringLiteral("—") : line->text());
    }
    EXPECT_EQ(titles.size(), 16);
    const QStringList expected = {
        titles.value(0),  // the product line, checked elsewhere
        QStringLiteral("等待教师机连接"),
        QStringLiteral("—"),
        QStringLiteral("✋ 举手求助"),
        QStringLiteral("设置座位号与姓名…"),
        QStringLiteral("打开“课堂资料”文件夹"),
        QStringLiteral("已信任的教师机…"),
        QStringLiteral("—"),
        QStringLiteral("立即连接教师机"),
        QStringLiteral("检查版本更新…"),
        QStringLiteral("—"),
        QStringLiteral("⚠️ 未开启“辅助功能”权限（点此授权）"),
        QStringLiteral("登录后自动启动"),
        QStringLiteral("打开配置文件位置"),
        QStringLiteral("—"),
        QStringLiteral("退出学生端"),
    };
    EXPECT_EQ(titles, expected);
    const auto& lines = app->statusMenu().menu().lines();
    EXPECT_TRUE(lines.profile->isEnabled());
    EXPECT_TRUE(lines.trustedTeachers->isEnabled());

    lines.trustedTeachers->trigger();
    EXPECT_EQ(screens->trustedShown, 1);
    EXPECT_FALSE(screens->trustedCurrentKey) << "no session, no current teacher";
}

TEST_F(Trust, WithoutATrayTheStandInWindowCannotBeClosed) {
    AppFixture::start("{}");
    ASSERT_FALSE(app->statusMenu().menu().usesTray()) << "the offscreen desktop has no tray";
    QWidget* window = app->statusMenu().menu().standInWindow();
    ASSERT_NE(window, nullptr);
    // QWidget::close() returns false when the window refuses the close event. This window is the
    // only way to the menu while there is no tray, so it has to remain.
    EXPECT_FALSE(window->close()) << "closing only minimises it";
    EXPECT_EQ(app->statusMenu().menu().standInWindow(), window);
    EXPECT_TRUE(window->isMinimized());
    EXPECT_FALSE(app->statusMenu().menu().moveToTrayIfAvailable()) << "still no tray to move to";
}

TEST_F(Trust, TheProfileLineAndTheSeatAndNameDialog) {
    AppFixture::start("{}");
    // The machine's name differs from computer to computer, so the expected lines are built from
    // it.
    const std::string machine = MachineInfo::name();
    struct Case {
        const char* seat;
        const char* name;
        std::string line;
    };
    // The cases run in order on one application, each replacing the profile saved by the one
    // before. " A03 " shows that surrounding spaces are trimmed, and the last case empties both
    // fields, which brings the first text back.
    const Case cases[] = {
        {"", "", "设置座位号与姓名…"},
        {"05", "",
         "学生：" + StudentProfile::formatDisplayName(machine, "", "05") + "（点击修改）"},
        {"", "张三",
         "学生：" + StudentProfile::formatDisplayName(machine, "张三", "") + "（点击修改）"},
        {" A03 ", "张三", "学生：A03 · 张三（" + machine + "）（点击修改）"},
        {"", "", "设置座位号与姓名…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // This stands for what the student enters in the dialog; an empty optional stands for
        // "取消".
        screens->profileAnswer = ProfileEntry{c.seat, c.name};
        app->statusMenu().menu().lines().profile->trigger();
        EXPECT_EQ(app->statusMenu().menu().lines().profile->text().toStdString(), c.line);
        // Loading the file again and comparing it with the profile in memory shows that the two
        // agree after every edit.
        EXPECT_EQ(StudentProfile::load(profilePath()), app->statusMenu().profile())
            << "saved at once";
    }
    EXPECT_EQ(app->statusMenu().profile().SeatNumber, "");

    // The dialog opens with what is stored; "取消" changes nothing.
    screens->profileAnswer = ProfileEntry{"07", "李四"};
    app->statusMenu().editProfile();
    screens->profileAnswer.reset();
    // The second call opens with "07" and "李四" from the first and is then cancelled, so
    // `profileShown` holds the stored values and the profile keeps them.
    app->statusMenu().editProfile();
    EXPECT_EQ(screens->profileShown->seatNumber, "07");
    EXPECT_EQ(screens->profileShown->studentName, "李四");
    EXPECT_EQ(app->statusMenu().profile().StudentName, "李四");
}

TEST_F(Trust, ASavedProfileReachesTheTeacherAtOnce) {
    InProcessTeacher teacher(dir.path());
    AppFixture::start(teacher.configFor(sonorvale::testing::freePort(true)));
    app->session().connect("127.0.0.1", teacher.server().port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->session().connection()->teacherVerified(); },
                                waitLimitMs));
    screens->profileAnswer = ProfileEntry{"12", "王五"};
    app->statusMenu().editProfile();
    // The test sends no status itself, so the edit alone has to cause the report. Both fields are
    // looked for in the same last status, so a report with only one of them does not count.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            auto sessions = teacher.server().sessions();
            return !sessions.empty() && sessions.back().lastStatus &&
                   sessions.back().lastStatus->StudentName == "王五" &&
                   sessions.back().lastStatus->SeatNumber == "12";
        },
        waitLimitMs));
}

}  // namespace
}  // namespace sonorvale::student
