// What the locked screen shows: the teacher's picture through the lock's display layer,
// compared with ffmpeg's decode of the same frame fitted to the screen.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "student/app/qt_main_queue.hpp"
#include "student/screens/lock/lock_controller.hpp"
#include "student/video/video_renderer.hpp"
#include "tests/gui/x11_display.hpp"
#include "tests/support/fake_video_sink.hpp"
#include "tests/support/ffmpeg_streams.hpp"

namespace sonorvale::student {
namespace {

// `picture` fitted into `size` keeping its aspect, black around it.
QImage fitted(const QImage& picture, QSize size) {
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    const QSize scaled = picture.size().scaled(size, Qt::KeepAspectRatio);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(
        QRect(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2),
              scaled),
        picture);
    return canvas;
}

TEST(LockPicture, TheLockedScreenShowsTheTeachersFrameFittedToIt) {
    if (sonorvale::testing::x11Display().empty()) GTEST_SKIP() << "no Xvfb";
    QtMainQueue queue;
    LockServices services = LockServices::linuxDesktop();
    services.keyGuard = std::make_unique<XkbServerKeyGuard>(QStringLiteral(KEY_GUARD_PATH));
    LockController lock(queue, std::move(services));
    VideoRenderer renderer(queue);
    auto primary = std::make_shared<DisplayLayer>(
        queue, nullptr, [] { return std::chrono::steady_clock::time_point{}; });
    bool firstFrame = false;
    renderer.onFirstFrame = [&] {
        firstFrame = true;
        lock.hideStatus();
    };
    lock.lock(primary);
    std::vector<std::shared_ptr<VideoSink>> sinks(lock.layers().begin(), lock.layers().end());
    auto recorder = std::make_shared<sonorvale::testing::FakeVideoSink>();
    sinks.push_back(recorder);
    renderer.attach(sinks);

    sonorvale::testing::StreamShape shape;
    shape.frames = 10;
    const auto& file = sonorvale::testing::transportStream(shape);
    renderer.feed(sonorvale::testing::fileBytes(file));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstFrame; }, 10000));
    // The last frame of the file is on screen once its time stamp is the layer's.
    renderer.attach(sinks);  // the same sinks again: returns once the feed is handed on
    ASSERT_FALSE(recorder->samples.empty());
    const auto last = recorder->samples.back()->pts;
    const int lastIndex = static_cast<int>(recorder->samples.size()) - 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return primary->picturePts() == last; }, 10000))
        << recorder->samples.size() << " samples";

    // The screen shows the frame once the X server has drawn the last paint. The watermark
    // sits in the black bar below the picture; everything else is the frame.
    const QImage expected =
        fitted(sonorvale::testing::referencePicture(file, lastIndex), QSize(1280, 800));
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
