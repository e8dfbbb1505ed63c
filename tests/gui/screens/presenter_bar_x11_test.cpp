// The presenter's window as the X server shows it while a picture plays: the floating bar
// stands on the picture.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include "student/app/qt_main_queue.hpp"
#include "student/screens/presentation/window_presenter.hpp"
#include "student/video/display_layer.hpp"
#include "student/video/video_renderer.hpp"
#include "tests/gui/x11_display.hpp"
#include "tests/support/ffmpeg_streams.hpp"
#include "tests/support/still_clock.hpp"

namespace sonorvale::student {
namespace {

// Black pixels inside `area`, as another X client reads the screen.
int blackPixelsOnScreen(const QRect& area) {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    int black = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if ((screen.pixel(x, y) & 0xFFFFFF) == 0) ++black;
        }
    }
    return black;
}

TEST(PresenterOnX11, TheBarsTitleStandsOnTheCapsuleNotOnBlack) {
    if (sonorvale::testing::x11Display().empty()) GTEST_SKIP() << "no X server";
    QtMainQueue main;
    // On a clock that stands still no picture is late, however loaded the machine is.
    auto layer = std::make_shared<DisplayLayer>(main, nullptr, &sonorvale::testing::stillClock);
    VideoRenderer renderer(main);
    renderer.attach({layer});
    WindowPresenter presenter;
    presenter.show(layer);
    presenter.hideStatus();
    // The moving test picture: bright colour bars everywhere beneath the bar.
    renderer.feed(sonorvale::testing::fileBytes(
        sonorvale::testing::transportStream({.width = 1280, .height = 720, .frames = 30})));

    auto* title = presenter.bar()->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    QElapsedTimer clock;
    clock.start();
    int black = -1;
    QRect titleOnScreen;
    while (clock.elapsed() < 10'000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
        if (!layer->picturePts() || !presenter.window()->windowHandle()->isExposed()) continue;
        titleOnScreen = QRect(title->mapToGlobal(QPoint(0, 0)), title->size());
        black = blackPixelsOnScreen(titleOnScreen);
        if (black == 0) break;
    }
    ASSERT_TRUE(layer->picturePts()) << "no picture shown";
    EXPECT_EQ(black, 0) << "of " << titleOnScreen.width() * titleOnScreen.height() << " pixels";
}

}  // namespace
}  // namespace sonorvale::student
