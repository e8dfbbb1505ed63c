// The update flow on its own: an update that arrives while the screen shows waits for the
// presentation's end, and windowed test mode installs nothing.

#include "student/app/update_flow.hpp"

#include "tests/gui/app/flow_fixture.hpp"

namespace sonorvale::student {
namespace {

class UpdatesOnTheirOwn : public testing::FlowFixture {
  protected:
    UpdatesOnTheirOwn() {
        // Started from outside an install: an update that goes ahead stops at once and says so.
        record->runningBundle.reset();
        flow.screenShowing = [this] {
            return showing;
        };
        flow.exit = platform.exit;
    }
    static ConnectionEvents::UpdateReceived update(const std::string& version) {
        UpdateManifest manifest;
        manifest.LatestVersion = version;
        return {manifest, "/nonexistent/update-" + version + ".zip"};
    }

    bool showing = false;
    UpdateFlow flow{
        config, *platform.alerts, *platform.browser, *platform.updates, platform.mainQueue, status,
        lines};
};

TEST_F(UpdatesOnTheirOwn, AnUpdateWaitsForThePresentationToEnd) {
    const std::string goesAhead = "当前为命令行运行模式，跳过 .app 自动替换";
    showing = true;
    flow.received(update("2.9.1"), "127.0.0.1");
    EXPECT_EQ(status.text(), "已就绪新版本 2.9.1，将在本轮演示结束后自动更新");
    ASSERT_TRUE(flow.parked());
    EXPECT_EQ(flow.parked()->first.LatestVersion, "2.9.1");

    showing = false;
    flow.presentationEnded();
    EXPECT_EQ(status.text(), goesAhead);
    EXPECT_FALSE(flow.parked());

    status.set("演示已结束 · 等待教师下次连接");
    flow.presentationEnded();
    EXPECT_EQ(status.text(), "演示已结束 · 等待教师下次连接") << "nothing was parked";
    flow.received(update("2.9.2"), "127.0.0.1");
    EXPECT_EQ(status.text(), goesAhead) << "with nothing on screen it goes ahead at once";
}

TEST_F(UpdatesOnTheirOwn, WindowedTestModeOnlySaysAnUpdateArrived) {
    useWindowedTestMode();
    for (bool screenShows : {false, true}) {
        showing = screenShows;
        flow.received(update("2.9.1"), "127.0.0.1");
        EXPECT_FALSE(flow.parked());
    }
    EXPECT_EQ(record->testLines,
              std::vector<std::string>(2, "[mac-student] 收到签名更新包：2.9.1"));
    EXPECT_EQ(status.text(), "正在启动学生端…");
}

}  // namespace
}  // namespace sonorvale::student
