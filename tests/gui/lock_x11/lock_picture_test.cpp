// What the locked screen shows: the teacher's picture through the lock's display layer,
// compared with ffmpeg's decode of the same frame fitted to the screen.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "student/app/qt_main_queue.hpp"
#include "student/screens/lock/lock_controller.hpp"
#include "student/video/video_renderer.hpp"
#include "tests/gui/x11_display.hpp"
#include "tests/support/ffmpeg_streams.hpp"
#include "tests/support/lock_stream.hpp"
#include "tests/support/still_clock.hpp"

namespace sonorvale::student {
namespace {

TEST(LockPicture, TheLockedScreenShowsTheTeachersFrameFittedToIt) {
    if (sonorvale::testing::x11Display().empty()) GTEST_SKIP() << "no Xvfb";
    QtMainQueue queue;
    LockServices services = LockServices::linuxDesktop();
    services.keyGuard = std::make_unique<XkbServerKeyGuard>(QStringLiteral(KEY_GUARD_PATH));
    LockController lock(queue, std::move(services),
                        {.layerClock = &sonorvale::testing::stillClock});
    VideoRenderer renderer(queue);
    auto primary = std::make_shared<DisplayLayer>(queue, nullptr, &sonorvale::testing::stillClock);
    sonorvale::testing::LockStream stream(lock, renderer);
    lock.lock(primary);
    // The last frame of the file is on screen once its time stamp is the layer's.
    ASSERT_TRUE(stream.playUntilShown()) << stream.samples() << " samples";

    // The screen shows the frame once the X server has drawn the last paint. The watermark
    // sits in the black bar below the picture; everything else is the frame.
    const QImage expected =
        sonorvale::testing::fittedPicture(stream.lastPicture(), QSize(1280, 800));
    double psnr = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            psnr = sonorvale::testing::psnr(
                QGuiApplication::primaryScreen()->grabWindow(0).toImage(), expected);
            return psnr > 30;
        },
        10000))
        << "PSNR " << psnr;
    RecordProperty("psnr_db", std::to_string(psnr));
    renderer.attach({});
    lock.unlock();
    QCoreApplication::sendPostedEvents();
}

}  // namespace
}  // namespace sonorvale::student
