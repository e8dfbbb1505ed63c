// The session flow on its own, against a teacher that accepts and never answers: reconnecting
// to the last teacher, discovery replacing a session, the periodic report, and what the
// session's own events put in the status line.

#include "student/app/session_flow.hpp"

#include "tests/gui/app/flow_fixture.hpp"
#include "tests/gui/app/silent_teacher.hpp"

namespace sonorvale::student {
namespace {

using namespace ConnectionEvents;

// Opens sessions to a listener that accepts and stays silent, and passes connected, ended and note
// to the flow by hand. The callbacks count their calls.
class SessionOnItsOwn : public testing::FlowFixture {
  protected:
    SessionOnItsOwn() {
        config.DiscoveryPort = sonorvale::testing::freePort(true);
        flow.statusReport = [this] {
            ++reports;
            return StudentStatusMessage{};
        };
        flow.onReplaced = [this] {
            ++replaced;
        };
    }

    // Declared before the flow, so the flow and its connection are destroyed while the listener is
    // still open.
    testing::SilentTeacher teacher;
    StudentProfile studentProfile;
    TeacherLines teacherLines;
    std::unique_ptr<TrustedTeacherList> teachers =
        std::make_unique<TrustedTeacherList>(dir / "trusted-teachers.json");
    SessionFlow flow{
        config,           dir / "config.json", studentProfile, *teachers, *platform.alerts,
        *platform.timers, platform.mainQueue,  status,         lines,     teacherLines};
    int reports = 0;
    int replaced = 0;
};

TEST_F(SessionOnItsOwn, ALostSessionIsOpenedAgainToTheLastTeacherAndReportsOnlyWhileOpen) {
    flow.start();
    EXPECT_EQ(status.text(), "等待教师机连接");
    record->timers->advance(SessionFlow::reconnectInterval);
    EXPECT_FALSE(flow.connection()) << "no teacher found or configured yet";
    EXPECT_EQ(reports, 0);

    flow.connect("127.0.0.1", teacher.port());
    auto first = flow.connection();
    ASSERT_TRUE(first);
    // The silent teacher never completes a handshake, so the test reports the connection itself.
    flow.connected({"127.0.0.1"}, *first);
    EXPECT_EQ(status.text(), "已连接教师机 127.0.0.1，等待老师在教师端点“发起配对”。");
    record->timers->advance(SessionFlow::statusInterval);
    // Of the ticks so far only the one at 6 s fell while a session was open.
    EXPECT_EQ(reports, 1);

    flow.ended({"网络中断"}, *first);
    EXPECT_FALSE(flow.connection());
    EXPECT_EQ(status.text(), "连接中断 · 网络中断");
    record->timers->advance(SessionFlow::statusInterval);
    EXPECT_EQ(reports, 1) << "no report without a session";
    EXPECT_FALSE(flow.connection());
    // With attempts every 5 s and reports every 2 s, the clock has stood at 5, 7 and 9 s; this
    // step to 11 s passes the attempt due at 10 s.
    record->timers->advance(SessionFlow::statusInterval);
    ASSERT_TRUE(flow.connection()) << "the next attempt goes to the teacher last connected";
    EXPECT_NE(flow.connection(), first);
    EXPECT_EQ(flow.connection()->teacherHost(), "127.0.0.1");
    EXPECT_EQ(flow.connection()->teacherPort(), teacher.port());
}

TEST_F(SessionOnItsOwn, DiscoveryReplacingAnUnverifiedSessionSaysSo) {
    flow.connect("127.0.0.1", teacher.port());
    flow.teacherFound("127.0.0.1", teacher.port());
    EXPECT_EQ(replaced, 0) << "the same host keeps its session";
    // Another loopback host, reached by the same listener, which is bound to every local address.
    flow.teacherFound("127.0.0.2", teacher.port());
    EXPECT_EQ(replaced, 1);
    ASSERT_TRUE(flow.connection());
    EXPECT_EQ(flow.connection()->teacherHost(), "127.0.0.2");
}

TEST_F(SessionOnItsOwn, ANoteIsShownOrInWindowedTestModeOnlyPrinted) {
    flow.connect("127.0.0.1", teacher.port());
    auto session = flow.connection();
    flow.note({"教师机拒绝了连接"}, *session);
    EXPECT_EQ(status.text(), "教师机拒绝了连接");

    // The flow already exists here, so it has to look at the mode when a note arrives, not only
    // when it is built.
    useWindowedTestMode();
    flow.note({"本机教师端"}, *session);
    EXPECT_EQ(record->testLines.back(), "[mac-student] 提示：本机教师端");
    EXPECT_EQ(status.text(), "教师机拒绝了连接");

    flow.ended({std::nullopt}, *session);
    EXPECT_EQ(status.text(), "等待教师机连接") << "a session this program closed has no reason";
}

}  // namespace
}  // namespace sonorvale::student
