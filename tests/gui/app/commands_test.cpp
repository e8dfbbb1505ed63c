// Signed commands that act outside the program: power requests and pushed pages reach their
// platform services once the screen is released, and the status says what happened.

#include "tests/gui/app/app_fixture.hpp"
#include "tests/gui/app/silent_teacher.hpp"

namespace sonorvale::student {
namespace {

using namespace ConnectionEvents;

// Runs the whole controller with a connection to a local teacher, but passes the commands to it
// directly, so no test depends on when a message arrives.
class Commands : public testing::AppFixture {
  protected:
    void SetUp() override {
        // A free discovery port keeps the test off a fixed port that another program or a parallel
        // test may hold.
        start(Json{{"DiscoveryPort", sonorvale::testing::freePort(true)}}.dump());
        app->session().connect("127.0.0.1", teacher.port());
        connection = app->session().connection();
        // handle() dereferences the connection, so set-up stops here when there is none.
        ASSERT_TRUE(connection);
        // Copies the shared pointer instead of capturing the fixture; the fake power service calls
        // this to note whether the lock was still held when a request was made.
        record->lockedNow = [screens = screens] {
            return screens->locked;
        };
    }
    // Hands the event over together with the session's own connection, as the controller expects
    // to know which connection it came from.
    void handle(Event event) { app->handle(std::move(event), *connection); }
    // Starts a presentation so that the lock is really held; otherwise a later check that it was
    // lifted would prove nothing.
    void present() {
        handle(Start{VideoStartInfo{.Codec = "h264", .Width = 1280, .Height = 720, .Fps = 30}});
        ASSERT_TRUE(screens->locked);
    }

    testing::SilentTeacher teacher;
    std::shared_ptr<StudentConnection> connection;
};

TEST_F(Commands, PowerReleasesTheLockBeforeAskingAndReportsARefusal) {
    struct Case {
        std::string command;
        std::optional<std::string> refusal;
        std::string asking;
        std::string answered;
    };
    // An accepted request leaves the asking text in place, so the last two columns are equal; a
    // refusal replaces it with the failure prefix followed by the system's reason.
    const Case cases[] = {
        {"restart", std::nullopt, "教师远程重启本机…", "教师远程重启本机…"},
        {"shutdown", std::nullopt, "教师远程关闭本机…", "教师远程关闭本机…"},
        {"shutdown", "系统拒绝执行（甲；乙）。", "教师远程关闭本机…",
         "远程关机/重启失败：系统拒绝执行（甲；乙）。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        record->powerRequests.clear();
        present();
        handle(Power{c.command});
        ASSERT_EQ(record->powerRequests.size(), 1u);
        EXPECT_EQ(record->powerRequests[0].first, c.command);
        // The second value was taken inside the request, so it shows the order; the check on
        // screens->locked below shows only the final state.
        EXPECT_FALSE(record->powerRequests[0].second) << "the lock is lifted before asking";
        EXPECT_FALSE(screens->locked);
        EXPECT_EQ(app->status().text(), c.asking) << "while the system decides";
        // The fake keeps the callback instead of calling it, which gives the test time to check
        // the status before the system answers.
        ASSERT_TRUE(record->answerPower);
        if (c.refusal) {
            record->answerPower(std::unexpected(*c.refusal));
        } else {
            record->answerPower({});
        }
        EXPECT_EQ(app->status().text(), c.answered);
        // Ends the presentation so that the next case's present() starts a new one and takes the
        // lock again.
        handle(Stop{});
    }
}

TEST_F(Commands, APowerAnswerAfterTheProgramEndedIsDropped) {
    handle(Power{"shutdown"});
    ASSERT_TRUE(record->answerPower);
    // The test's own reference goes first, so that it does not keep the connection alive once the
    // controller is destroyed.
    connection.reset();
    app.reset();
    // The record still holds the callback although the controller is gone. There is nothing left
    // to compare: the test passes if the late call touches no destroyed object.
    record->answerPower(std::unexpected(std::string("系统拒绝执行（甲；乙）。")));
}

TEST_F(Commands, APushedPageOpensAndTheStatusNamesTheBrowserOrWhyNoneOpened) {
    for (std::string browser : {"Chrome", "默认浏览器"}) {
        record->browserName = browser;
        handle(OpenUrl{"https://classroom.sonorvale.example/lesson?a=1&b=2"});
        EXPECT_EQ(app->status().text(), "已在 " + browser + " 打开教师推送的网页");
    }
    // The fake looks at the failure before the browser name, so the name left from the loop no
    // longer matters.
    record->browserFailure = "未找到可用的浏览器";
    handle(OpenUrl{"https://classroom.sonorvale.example/lesson?a=1&b=2"});
    EXPECT_EQ(app->status().text(), "无法打开教师推送的网页：未找到可用的浏览器");
    // Two pages from the loop and one from the failed attempt make three, because the fake records
    // a page before it decides the outcome. The text must arrive with its query unchanged.
    EXPECT_EQ(record->pagesOpened,
              (std::vector<std::string>(3, "https://classroom.sonorvale.example/lesson?a=1&b=2")));
}

}  // namespace
}  // namespace sonorvale::student
