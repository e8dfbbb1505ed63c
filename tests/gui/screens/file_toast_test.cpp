/*
 * Drives the file toast through its controller with a clock moved by hand, a replaceable screen
 * area and actions that only record paths, so nothing here waits for real time or opens a file.
 * Time passes in two steps: the clock is advanced, then tick() lets the controller act on it. The
 * window is read back for its place, its shortened name and its buttons, and a click shows up in
 * the recorded lists.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "student/screens/cards/file_toast_controller.hpp"
#include "student/screens/cards/file_toast_window.hpp"
#include "student/screens/style/tolma_button.hpp"
#include "student/screens/style/tolma_style.hpp"
#include "tests/gui/screens/fake_card_clock.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::FakeCardClock;
using Paths = std::vector<std::filesystem::path>;

class FileToastTest : public ::testing::Test {
  protected:
    // The clock function and the lambdas given to `toast` refer to the members above it. They are
    // declared first so that they exist before the controller and are destroyed after it.
    FakeCardClock time;
    // Asked for through a callback, so a test can still take the screen away after the controller
    // is built.
    std::optional<QRect> area = QRect(0, 0, 1440, 900);
    Paths opened;
    Paths revealed;
    FileToastController toast{
        FileActions{.open = [this](const auto& file) { opened.push_back(file); },
                    .reveal =
                        [this](const auto& file) {
                            revealed.push_back(file);
                        }},
        time.clock(), [this] {
            return area;
        }};
    const std::filesystem::path file = "/home/student/Desktop/课堂资料/2024-05-01/实验报告.docx";
};

TEST_F(FileToastTest, ShowsInTheTopRightCornerForEightSeconds) {
    toast.show(file, QStringLiteral("实验报告.docx"));
    ASSERT_NE(toast.window(), nullptr);
    EXPECT_TRUE(toast.window()->isVisible());
    // A 356 by 108 card, 20 pixels from the top and right edges: its left edge is at 1440 - 20 -
    // 356 = 1064.
    EXPECT_EQ(toast.window()->geometry(), QRect(1440 - 20 - 356, 20, 356, 108));
    EXPECT_EQ(toast.window()->shownName(), QStringLiteral("实验报告.docx"));

    // advanceTo counts from the clock's start, not from its last position. The toast went up at 0,
    // so it is still there at 7.9 and gone at exactly 8.0.
    time.advanceTo(7.9);
    toast.tick();
    EXPECT_TRUE(toast.window()->isVisible());
    time.advanceTo(8.0);
    toast.tick();
    EXPECT_FALSE(toast.isShowing());
    EXPECT_FALSE(toast.window()->isVisible());
}

TEST_F(FileToastTest, SecondFileReplacesTheNameAndRestartsTheTime) {
    toast.show(file, QStringLiteral("实验报告.docx"));
    time.advanceTo(5.0);
    toast.show("/tmp/b.pdf", QStringLiteral("b.pdf"));
    EXPECT_EQ(toast.window()->shownName(), QStringLiteral("b.pdf"));
    // Shown again at 5.0, the toast now ends at 13.0. At 12.9 the first file's eight seconds are
    // long over, so a time that had not restarted would fail here.
    time.advanceTo(12.9);
    toast.tick();
    EXPECT_TRUE(toast.window()->isVisible());
    time.advanceTo(13.0);
    toast.tick();
    EXPECT_FALSE(toast.window()->isVisible());

    // An expired toast can be shown again, and its button acts on the file of the latest show, not
    // on b.pdf.
    toast.show(file, QStringLiteral("again.docx"));
    toast.window()->openButton()->click();
    EXPECT_EQ(opened, Paths{file});
}

TEST_F(FileToastTest, LongNamesAreShortenedInTheMiddle) {
    const QString name =
        QStringLiteral("第七周-ESP32-OLED与超声波测距模块综合实验-接线说明与测量记录表-最终版.pdf");
    toast.show(file, name);
    const QString shown = toast.window()->shownName();
    EXPECT_NE(shown, name);
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("第七周")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("最终版.pdf")));
    QFontMetrics metrics(TolmaStyle::systemFont(14, QFont::DemiBold));
    EXPECT_LE(metrics.horizontalAdvance(shown), FileToastWindow::nameMaxWidth);
    // Names are shown as text, never as markup.
    toast.show(file, QStringLiteral("<b>x</b>.txt"));
    EXPECT_EQ(toast.window()->shownName(), QStringLiteral("<b>x</b>.txt"));
}

struct ButtonCase {
    const char* name;
    // A getter rather than a button, because the cases are made before any toast window exists.
    TolmaButton* (FileToastWindow::*button)() const;
    bool opens;
    bool reveals;
};

// The fixture is a plain test; WithParamInterface adds GetParam() to it.
class FileToastButtons : public FileToastTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(FileToastButtons, ActOnTheFileAndCloseTheToast) {
    toast.show(file, QStringLiteral("实验报告.docx"));
    (toast.window()->*GetParam().button)()->click();
    EXPECT_FALSE(toast.window()->isVisible());
    EXPECT_EQ(opened, GetParam().opens ? Paths{file} : Paths{});
    EXPECT_EQ(revealed, GetParam().reveals ? Paths{file} : Paths{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileToastButtons,
    ::testing::Values(ButtonCase{"Open", &FileToastWindow::openButton, true, false},
                      ButtonCase{"Reveal", &FileToastWindow::revealButton, false, true},
                      ButtonCase{"Close", &FileToastWindow::closeButton, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileToastTest, ButtonTextsAndTheCloseButtonCorner) {
    toast.show(file, QStringLiteral("a.txt"));
    FileToastWindow* window = toast.window();
    EXPECT_EQ(window->openButton()->text(), QStringLiteral("打开文件"));
    EXPECT_EQ(window->revealButton()->text(), QStringLiteral("在文件管理器中显示"));
    EXPECT_EQ(window->closeButton()->text(), QStringLiteral("✕"));
    const QRect close = window->closeButton()->geometry();
    EXPECT_EQ(close.top(), 10);
    // QRect::right() is left + width - 1, so this counts the pixels to the right of the button: in
    // a 356-pixel window, 355 - 345 = 10.
    EXPECT_EQ(window->width() - 1 - close.right(), 10);
    // The buttons fit inside the card.
    for (auto* button : {window->openButton(), window->revealButton()}) {
        EXPECT_TRUE(window->rect().adjusted(12, 0, -12, -8).contains(button->geometry()));
    }
}

TEST_F(FileToastTest, WithoutAScreenNothingIsShown) {
    area.reset();
    toast.show(file, QStringLiteral("a.txt"));
    EXPECT_FALSE(toast.isShowing());
    // Either outcome is accepted: no window was made, or one exists but stays hidden.
    EXPECT_TRUE(toast.window() == nullptr || !toast.window()->isVisible());
}

}  // namespace
}  // namespace sonorvale::student
