// The trust flow on its own, with sessions that never connect: which request the prompt
// shows, what "以后再说" and the end of a session do to it, and windowed test mode.

#include "student/app/trust_flow.hpp"

#include "tests/gui/app/flow_fixture.hpp"

namespace sonorvale::student {
namespace {

using namespace ConnectionEvents;

class TrustOnItsOwn : public testing::FlowFixture {
  protected:
    TrustOnItsOwn() {
        // The flow asks for the session each time it needs it, so a test replaces the session
        // simply by assigning `current`.
        flow.session = [this] {
            return current;
        };
    }
    std::shared_ptr<StudentConnection> unverifiedSession() {
        return StudentConnection::create(queue, "127.0.0.1", 9, config, false, StudentProfile{},
                                         false, platform.mainQueue);
    }
    // Every request carries the same key and address, so `pairId` is the only thing that tells two
    // apart. The one-minute expiry keeps a request valid for the length of a test.
    static PairRequested request(const std::string& pairId) {
        return {{pairId, "教师机", "127.0.0.1", "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE",
                 std::chrono::steady_clock::now() + std::chrono::minutes(1)}};
    }

    TeacherLines teacherLines;
    TrustFlow flow{config, classroom, status, lines, teacherLines};
    // Declared before `current`, whose initializer already uses it. Members are destroyed in
    // reverse order, so this reference to the session is dropped before the queue goes.
    SerialQueue queue{"sonorvale.test.conn"};
    std::shared_ptr<StudentConnection> current = unverifiedSession();
};

TEST_F(TrustOnItsOwn, LaterRestoresTheStatusOnlyWhileTheRequestsSessionLasts) {
    const std::string waiting = "已连接教师机 127.0.0.1，等待老师在教师端点“发起配对”。";
    const std::string asking = "教师机 127.0.0.1 请求配对，请输入投影上的验证码。";
    status.set(waiting);
    flow.pairRequested(request("p1"), *current);
    ASSERT_EQ(screens->pairingShown.size(), 1u);
    EXPECT_EQ(status.text(), asking);
    screens->pairingLater();
    EXPECT_EQ(status.text(), waiting);

    flow.pairRequested(request("p1"), *current);
    EXPECT_EQ(screens->pairingShown.size(), 1u) << "a postponed request stays away";
    flow.forgetPostponedRequests();
    flow.pairRequested(request("p1"), *current);
    EXPECT_EQ(screens->pairingShown.size(), 2u) << "offered again once the student asks";

    // The second prompt is still open here with the waiting text to return to. The session's end
    // must drop that text, or a late "以后再说" would overwrite the newer status with it.
    flow.sessionGone();
    EXPECT_EQ(screens->pairingCloses, 1);
    status.set("等待教师机连接");
    screens->pairingLater();
    EXPECT_EQ(status.text(), "等待教师机连接") << "what the old session said is not brought back";
}

TEST_F(TrustOnItsOwn, ACodeTypedForASessionThatIsNoLongerCurrentExpires) {
    flow.pairRequested(request("p1"), *current);
    ASSERT_TRUE(screens->pairingSubmit);
    // Holding the old session keeps it alive, so the flow cannot rely on the object being gone; it
    // has to notice that another session, or none, is current.
    const auto asked = current;  // still there, but no longer the current session
    for (auto replacement : {unverifiedSession(), std::shared_ptr<StudentConnection>()}) {
        current = replacement;
        std::optional<PairOutcome> answer;
        screens->pairingSubmit("246813", "我的老师",
                               [&](PairOutcome outcome) { answer = outcome; });
        // There is no wait before this check: the callback has to run inside pairingSubmit()
        // itself.
        EXPECT_EQ(answer, PairOutcome::expired()) << "answered at once, without a session";
    }
}

TEST_F(TrustOnItsOwn, WhatTheTeacherAsksIsShownOrInWindowedTestModeOnlyPrinted) {
    flow.trustRequired({"请先与教师机配对"}, "127.0.0.1");
    EXPECT_EQ(status.text(), "请先与教师机配对");

    // The mode is switched on after `flow` was built and still has to take effect.
    useWindowedTestMode();
    status.set("等待教师机连接");
    record->testLines.clear();
    flow.trustRequired({"请先与教师机配对"}, "127.0.0.1");
    flow.pairRequested(request("p1"), *current);
    // Comparing the whole list also proves the order and that nothing else was printed.
    EXPECT_EQ(record->testLines, (std::vector<std::string>{"[mac-student] 待信任：请先与教师机配对",
                                                           "[mac-student] 教师机请求配对：p1"}));
    EXPECT_TRUE(screens->pairingShown.empty());
    EXPECT_EQ(status.text(), "等待教师机连接");
}

}  // namespace
}  // namespace sonorvale::student
