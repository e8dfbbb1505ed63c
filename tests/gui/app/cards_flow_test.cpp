// The cards flow on its own: the teacher's reminders and class files reach the cards that
// show them, and windowed test mode only prints them.

#include "student/app/cards_flow.hpp"

#include "tests/gui/app/flow_fixture.hpp"

namespace sonorvale::student {
namespace {

using namespace ConnectionEvents;

// Runs CardsFlow over the fixture's fake screens without a StudentApp, so a test calls the flow
// directly and reads the result from the record and the status line.
class CardsOnTheirOwn : public testing::FlowFixture {
  protected:
    // useWindowedTestMode() assigns a new value to lines after this member is built, so the second
    // test holds only if the flow sees that change.
    CardsFlow flow{classroom, status, lines};
};

TEST_F(CardsOnTheirOwn, RemindersAndFilesReachTheirCards) {
    flow.remind({"请看黑板"});
    EXPECT_EQ(screens->reminders, std::vector<std::string>{"请看黑板"});
    EXPECT_EQ(status.text(), "教师提醒：请看黑板");

    struct Case {
        const char* name;
        bool isImage;
        bool viewerRefuses;
        bool viewed;
    };
    // A picture the viewer accepts counts as viewed. The PDF is not an image and the last picture
    // is refused, so both are announced by the card instead.
    const Case cases[] = {
        {"接线图.png", true, false, true},
        {"讲义.pdf", false, false, false},
        {"坏图.png", true, true, false},  // not readable as a picture: the card instead
    };
    for (const Case& c : cases) {
        // The record lasts through the whole test, so both lists are emptied to make the counts
        // below belong to this case alone.
        screens->viewed.clear();
        screens->announced.clear();
        screens->viewerRefuses = c.viewerRefuses;
        flow.fileReceived({dir / c.name, c.name, c.isImage}, "127.0.0.1");
        EXPECT_EQ(status.text(), std::string("已收到课堂资料：") + c.name);
        // Each file must land in exactly one of the two lists: 接线图.png gives 1 viewed and 0
        // announced, 讲义.pdf the reverse.
        EXPECT_EQ(screens->viewed.size(), c.viewed ? 1u : 0u) << c.name;
        EXPECT_EQ(screens->announced.size(), c.viewed ? 0u : 1u) << c.name;
    }
}

TEST_F(CardsOnTheirOwn, WindowedTestModeOnlyPrintsThem) {
    useWindowedTestMode();
    flow.remind({"请看黑板"});
    // The third field, the image flag, is what the printed line shows as ref=true.
    flow.fileReceived({"/home/s/Desktop/课堂资料/接线图.png", "接线图.png", true}, "127.0.0.1");
    EXPECT_EQ(record->testLines,
              (std::vector<std::string>{"[mac-student] 收到课堂提醒：请看黑板",
                                        "[mac-student] 收到课堂文件：接线图.png (ref=true) -> "
                                        "/home/s/Desktop/课堂资料/接线图.png"}));
    EXPECT_TRUE(screens->reminders.empty());
    EXPECT_TRUE(screens->viewed.empty());
    EXPECT_TRUE(screens->announced.empty());
    EXPECT_EQ(status.text(), "正在启动学生端…");
}

}  // namespace
}  // namespace sonorvale::student
