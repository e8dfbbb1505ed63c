// The commands flow on its own: a power request asks the system only after the screen was
// released, and windowed test mode never acts.

#include "student/app/commands_flow.hpp"

#include "tests/gui/app/flow_fixture.hpp"

namespace sonorvale::student {
namespace {

using namespace ConnectionEvents;

// Ties the release hook and the fake power service to one flag, so the order in which the flow
// uses them can be seen afterwards.
class CommandsOnTheirOwn : public testing::FlowFixture {
  protected:
    CommandsOnTheirOwn() {
        flow.releaseScreen = [this] {
            screenShows = false;
        };
        // The fake power service calls this while it records a request, so the stored value is the
        // screen's state at that moment and not at the end of the test.
        record->lockedNow = [this] {
            return screenShows;
        };
    }

    // Starts as true so that a request made before the release, or without one, would be recorded
    // with true and fail the test.
    bool screenShows = true;
    CommandsFlow flow{*platform.power, *platform.browser, status, lines};
};

TEST_F(CommandsOnTheirOwn, APowerRequestReleasesTheScreenFirst) {
    flow.power({"restart"}, "127.0.0.1");
    ASSERT_EQ(record->powerRequests.size(), 1u);
    // The false is lockedNow's answer during the request: releaseScreen had already cleared
    // screenShows.
    EXPECT_EQ(record->powerRequests[0], std::make_pair(std::string("restart"), false));
    EXPECT_EQ(status.text(), "教师远程重启本机…");
}

TEST_F(CommandsOnTheirOwn, WindowedTestModeNeverActs) {
    useWindowedTestMode();
    flow.power({"restart"}, "127.0.0.1");
    flow.openUrl({"https://classroom.sonorvale.example/"}, "127.0.0.1");
    EXPECT_TRUE(record->powerRequests.empty());
    EXPECT_TRUE(record->pagesOpened.empty());
    // releaseScreen would have cleared the flag, so test mode has to stop before the release as
    // well as before the request.
    EXPECT_TRUE(screenShows) << "the screen is left as it is";
    EXPECT_EQ(record->testLines,
              (std::vector<std::string>{
                  "[mac-student] 收到已签名的restart命令（测试模式，不执行）",
                  "[mac-student] 收到已签名的网址推送：https://classroom.sonorvale.example/"
                  "（测试模式，不打开浏览器）"}));
}

}  // namespace
}  // namespace sonorvale::student
