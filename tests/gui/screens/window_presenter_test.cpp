// The windowed presenter: where its window goes, that the student cannot close it, and that
// the fill choice and the hand follow the bar.

#include "student/screens/presentation/window_presenter.hpp"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>

#include "student/app/qt_main_queue.hpp"

namespace sonorvale::student {
namespace {

TEST(WindowPresenter, WindowIsSixteenByNineCentredAndAtMost1200Wide) {
    struct Case {
        QRect available;
        QRect expected;
    };
    // The numbers fit 64 % of the available width, capped at 1200. For 1440 that is 921.6, so 922,
    // and the height comes from the unrounded width: 921.6 * 9 / 16 = 518.4, so 518. The last
    // screen starts at x = 1920, which shows that the screen's own origin is added.
    const Case cases[] = {
        {QRect(0, 25, 2560, 1415), QRect(680, 395, 1200, 675)},
        {QRect(0, 0, 1440, 875), QRect(259, 179, 922, 518)},
        {QRect(), QRect(259, 191, 922, 518)},  // no screen: 1440 × 900 at the origin
        {QRect(1920, 0, 1280, 1024), QRect(2150, 281, 819, 461)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowPresenter::placement(c.available), c.expected) << c.available.width();
    }
}

class Presenter : public ::testing::Test {
  protected:
    // The layer is built with a reference to main, so main must come first. The presenter is
    // declared last and is therefore destroyed before the layer and the queue.
    QtMainQueue main;
    std::shared_ptr<DisplayLayer> layer = std::make_shared<DisplayLayer>(main);
    WindowPresenter presenter;
};

TEST_F(Presenter, TheStudentCannotCloseTheWindow) {
    presenter.show(layer);
    ASSERT_TRUE(presenter.hasWindow());
    // close() returns false when the window refuses the close event.
    EXPECT_FALSE(presenter.window()->close());
    EXPECT_TRUE(presenter.window()->isVisible());
    EXPECT_EQ(presenter.window()->windowTitle().toStdString(), "老师的演示");
    EXPECT_FALSE(presenter.window()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(presenter.window()->windowFlags() & Qt::WindowStaysOnTopHint);
    presenter.hide();
    EXPECT_FALSE(presenter.hasWindow());
    // A QWidget deletes its children, so the layer's widget has to leave the window before the
    // window goes.
    EXPECT_EQ(layer->widget()->parent(), nullptr) << "the picture went back to its layer";
}

TEST_F(Presenter, FillAndHandFollowTheBarAndSurviveANewWindow) {
    presenter.show(layer);
    EXPECT_EQ(presenter.bar()->fillButton().text().toStdString(), "铺满窗口");
    // The bar hands out const references, and click() is not const. The button's text names what
    // the next click will do, so it changes once the picture fills the window.
    const_cast<QPushButton&>(presenter.bar()->fillButton()).click();
    EXPECT_TRUE(presenter.fill());
    EXPECT_EQ(presenter.bar()->fillButton().text().toStdString(), "完整画面");

    int handClicks = 0;
    presenter.onToggleHand = [&] {
        ++handClicks;
    };
    const_cast<TolmaButton&>(presenter.bar()->handButton()).click();
    EXPECT_EQ(handClicks, 1);
    // The click only reports the wish through onToggleHand; the raised state is set here, from
    // outside.
    presenter.setHandRaised(true);
    presenter.showStatus("正在等待教师画面…");

    presenter.hide();
    // A new layer and a new window: the fill choice, the hand and the status text can only come
    // from what the presenter itself kept.
    presenter.show(std::make_shared<DisplayLayer>(main));
    EXPECT_TRUE(presenter.fill());
    EXPECT_EQ(presenter.bar()->fillButton().text().toStdString(), "完整画面");
    EXPECT_EQ(presenter.bar()->handButton().text().toStdString(), "✋ 已举手 · 点击放下");
    EXPECT_EQ(presenter.statusLabel()->text().toStdString(), "正在等待教师画面…");
    EXPECT_FALSE(presenter.statusLabel()->isHidden());
}

TEST_F(Presenter, TheStatusTextStandsOnADarkBackingAtItsOwnSize) {
    presenter.show(layer);
    presenter.showStatus("连接中断，15 秒后自动解锁");
    QCoreApplication::processEvents();
    const QLabel& label = *presenter.statusLabel();
    EXPECT_LT(label.width(), presenter.window()->width() / 2) << "not the whole window";
    const QImage picture = presenter.window()->grab().toImage();
    // Eight pixels in from the label's left edge lies in its padding, so the sampled pixel is
    // backing and not part of a character.
    const QPoint inPadding = label.mapTo(presenter.window(), QPoint(8, label.height() / 2));
    const QColor backing = picture.pixelColor(inPadding);
    EXPECT_GT(backing.blue(), 50);
    EXPECT_LT(backing.red(), 40) << backing.name().toStdString();
}

TEST_F(Presenter, TheBarFitsEveryWindowFromTheSmallestOn) {
    presenter.show(layer);
    presenter.setHandRaised(true);
    for (int width : {480, 512, 640, 922}) {
        presenter.window()->resize(width, width * 9 / 16);
        QCoreApplication::processEvents();
        // A second pass handles events posted during the first, such as a layout request.
        QCoreApplication::processEvents();
        const QRect bar = presenter.bar()->geometry();
        EXPECT_GE(bar.left(), 8) << width;
        // QRect::right() is left + width - 1. In a window 480 wide the bar may end at column 471,
        // which leaves the same 8 pixels free as on the left.
        EXPECT_LE(bar.right(), width - 9) << width;
        EXPECT_EQ(bar.width(), presenter.bar()->sizeHint().width()) << width;
    }
}

}  // namespace
}  // namespace sonorvale::student
