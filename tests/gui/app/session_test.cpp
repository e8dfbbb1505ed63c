// The controller's session rules: which connection discovery replaces, and the report.

#include <QLabel>

#include "core/support/text.hpp"
#include "core/support/version.hpp"
#include "tests/gui/app/app_fixture.hpp"
#include "tests/gui/app/in_process_teacher.hpp"
#include "tests/gui/app/silent_teacher.hpp"

namespace sonorvale::student {
namespace {

class Session : public testing::AppFixture {
  protected:
    // Hides the fixture's start() to check that starting raised no alert. The message is evaluated
    // only on failure, so alerts[0] is not read from an empty list. A failed assertion leaves only
    // this function, and the test goes on.
    void start(const std::string& configText) {
        AppFixture::start(configText);
        ASSERT_TRUE(record->alerts.empty()) << record->alerts[0].second;
    }
};

using testing::InProcessTeacher;
using testing::waitLimitMs;

TEST_F(Session, DiscoveryReplacesAnUnverifiedSessionToAnotherHostOnly) {
    testing::SilentTeacher teacher;
    start(Json{{"DiscoveryPort", sonorvale::testing::freePort(true)}}.dump());
    app->session().connect("127.0.0.1", teacher.port());
    auto first = app->session().connection();
    ASSERT_TRUE(first);
    EXPECT_EQ(app->status().text(), "正在连接教师机 127.0.0.1…");

    app->session().teacherFound("127.0.0.1", teacher.port());
    EXPECT_EQ(app->session().connection(), first) << "the same host keeps its session";

    // Only a weak reference may stay in the test: first would keep the old connection alive, and
    // the wait for it to expire below could not succeed.
    std::weak_ptr<StudentConnection> replaced = first;
    first.reset();
    app->session().teacherFound("127.0.0.2", teacher.port());
    ASSERT_TRUE(app->session().connection());
    // lock() may already give null here, which also differs from the new connection.
    EXPECT_NE(app->session().connection(), replaced.lock());
    EXPECT_EQ(app->session().connection()->teacherHost(), "127.0.0.2");
    // The old connection may be let go later, from the event loop, so its end is awaited instead
    // of checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return replaced.expired(); }, waitLimitMs));
}

TEST_F(Session, DiscoveryNeverInterruptsAVerifiedSession) {
    InProcessTeacher teacher(dir.path());
    start(teacher.configFor(sonorvale::testing::freePort(true)));
    app->session().connect("127.0.0.1", teacher.server().port());
    auto verified = app->session().connection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return verified->teacherVerified(); }, waitLimitMs))
        << app->status().text();

    app->session().teacherFound("127.0.0.2", teacher.server().port());
    EXPECT_EQ(app->session().connection(), verified);
}

TEST_F(Session, TheTeacherGetsAReportAtEveryTickOfTheStatusTimer) {
    InProcessTeacher teacher(dir.path());
    start(teacher.configFor(sonorvale::testing::freePort(true)));
    app->session().connect("127.0.0.1", teacher.server().port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->session().connection()->teacherVerified(); },
                                waitLimitMs));

    // Raising the hand reports at once; from then on each report says so.
    app->statusMenu().toggleHand();
    const std::string raised = "\"HandRaised\":true";
    ASSERT_TRUE(QTest::qWaitFor([&] { return teacher.linesContaining(raised) == 1; }, waitLimitMs));
    // Two full intervals give two ticks, so with the report sent by the raised hand the teacher
    // has three.
    record->timers->advance(SessionFlow::statusInterval * 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return teacher.linesContaining(raised) == 3; }, waitLimitMs));
    // The clock has moved by whole intervals only, so this stops one millisecond short of the next
    // tick.
    record->timers->advance(SessionFlow::statusInterval - std::chrono::milliseconds(1));
    StudentStatusMessage marker;  // follows any report a tick would have sent
    marker.StudentName = "tick-marker";
    // Sent on the same connection, so once the marker has arrived a report sent before it would
    // have been counted too.
    app->session().connection()->sendStatus(marker);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return teacher.linesContaining("tick-marker") == 1; }, waitLimitMs));
    EXPECT_EQ(teacher.linesContaining(raised), 3) << "no tick before two seconds have passed";
}

TEST_F(Session, AHostileRefusalIsShownCleanedAndCutInTheStatusLine) {
    // A terminal escape, markup, a reading-order override, a line break, far too much text.
    const std::string refusal = "\x1b[31m<h1>拒绝</h1>\u202Eexe.txt\n" + std::string(300, 'x');
    // The teacher is set up to answer with an error packet that carries this text, so the refusal
    // travels the real path to the status line.
    InProcessTeacher teacher(dir.path(), [&](TeacherSettings& settings) {
        settings.misbehaviours.insert(Misbehaviour::errorPacket);
        settings.errorMessage = refusal;
    });
    start(teacher.configFor(sonorvale::testing::freePort(true)));
    app->session().connect("127.0.0.1", teacher.server().port());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app->status().text().starts_with("连接中断"); }, waitLimitMs))
        << app->status().text();

    // 30 characters before the x's, 169 x's and the ellipsis: 200 in all.
    const std::string shown = "连接中断 · [31m<h1>拒绝</h1>exe.txt " + std::string(169, 'x') + "…";
    // The escape byte and the override are gone, the line break became a space and the markup
    // stays as plain characters. The prefix gives 7 characters and the cleaned text before the x's
    // 23, which makes the 30.
    EXPECT_EQ(app->status().text(), shown);
    EXPECT_EQ(app->statusMenu().menu().lines().status->text().toStdString(), shown);
    EXPECT_EQ(Text::scalarCount(shown), Text::statusLineLength);
    if (auto* window = app->statusMenu().menu().standInWindow()) {
        auto* label = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
        ASSERT_TRUE(label);
        // Read as markup, the heading would be set larger and on lines of its own, so a height
        // below two text lines shows that the tags were not interpreted.
        EXPECT_LT(label->sizeHint().height(), 2 * label->fontMetrics().height())
            << "one line of plain text, not a heading";
    }
}

TEST_F(Session, ConnectNowWithoutAnyTeacherExplainsWhereToConfigureOne) {
    start("{}");
    app->connectNow();
    // An empty configuration names no teacher and none was discovered, so the command ends in one
    // alert that names the configuration file to edit.
    ASSERT_EQ(record->alerts.size(), 1u);
    EXPECT_EQ(record->alerts[0].first, "还没有发现教师机");
    EXPECT_EQ(record->alerts[0].second,
              "请先在教师端点击“查找学生”，或在 config.json 中设置 TeacherIp。\n配置文件：" +
                  (dir / "room/config.json").string());
    EXPECT_FALSE(app->session().connection());
}

TEST_F(Session, RaisingTheHandNeedsAConnection) {
    start("{}");
    app->statusMenu().toggleHand();
    ASSERT_EQ(record->alerts.size(), 1u);
    EXPECT_EQ(record->alerts[0].first, "尚未连接教师机");
    EXPECT_FALSE(app->statusMenu().handRaised());
}

TEST_F(Session, ReportCarriesProfileVersionAndAFrameRateThatNeverDividesByZero) {
    std::filesystem::create_directories(profilePath().parent_path());
    sonorvale::testing::writeFile(profilePath(), R"({"StudentName": "张三", "SeatNumber": ""})");
    start("{}");
    double now = StudentApp::uptimeSeconds();
    auto report = app->statusReport(now);
    EXPECT_EQ(report.Locked, false);
    EXPECT_FALSE(report.Mode);
    EXPECT_EQ(report.TeacherVerified, false);
    EXPECT_EQ(report.PublicKeysConfigured, false);
    EXPECT_EQ(report.HandRaised, false);
    EXPECT_EQ(report.StudentName, "张三");
    EXPECT_FALSE(report.SeatNumber) << "an empty seat is left out";
    EXPECT_EQ(report.AppVersion, SONORVALE_VERSION);
    // A report at the same instant, or one from a clock that went back, counts as 1 ms.
    auto again = app->statusReport(now - 5);
    // With no pictures and an interval of zero the rate would be 0 / 0, a NaN that equals nothing,
    // so the comparison would fail.
    EXPECT_EQ(again.DecodedFps, 0.0);
    EXPECT_EQ(again.DisplayedFps, 0.0);
}

TEST_F(Session, PairedTeachersInTheStoreCountAsConfiguredKeys) {
    start("{}");
    // Written while the program runs, so the report can turn true only by noticing the change of
    // the file.
    std::filesystem::create_directories(dir / "xdg/Sonorvale");
    sonorvale::testing::writeFile(
        dir / "xdg/Sonorvale/trusted-teachers.json",
        R"([{"Key": "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE", "Name": "一号机"}])");
    // The list is kept in memory and follows the file as it changes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return app->statusReport(StudentApp::uptimeSeconds()).PublicKeysConfigured == true; },
        waitLimitMs));
    // Removing the file has to empty the list as well, instead of keeping the last one read.
    std::filesystem::remove(dir / "xdg/Sonorvale/trusted-teachers.json");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return app->statusReport(StudentApp::uptimeSeconds()).PublicKeysConfigured == false;
        },
        waitLimitMs));
}

}  // namespace
}  // namespace sonorvale::student
