/*
 * Plays a generated ten-frame transport stream through the renderer into a lock's layers plus a
 * recording sink, whose sample list tells which picture the layers have to end on. The constructor
 * hooks the renderer's first-frame callback, so it has to run before the feed. playUntilShown()
 * then fills the recorder and sets the file, and lastPicture() depends on both.
 */
#include "tests/support/lock_stream.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QRect>
#include <QTest>
#include <vector>

#include "tests/support/ffmpeg_streams.hpp"

namespace sonorvale::testing {

namespace {
constexpr int waitMs = 10000;
}

LockStream::LockStream(student::LockController& lock, student::VideoRenderer& renderer)
    : lock_(lock), renderer_(renderer) {
    // The callback captures this object, so the renderer must not report a first frame after it is
    // gone.
    renderer_.onFirstFrame = [this] {
        firstFrame_ = true;
        lock_.hideStatus();
    };
}

bool LockStream::playUntilShown() {
    std::vector<std::shared_ptr<student::VideoSink>> sinks(lock_.layers().begin(),
                                                           lock_.layers().end());
    sinks.push_back(recorder_);
    renderer_.attach(sinks);
    StreamShape shape;
    shape.frames = 10;
    file_ = transportStream(shape);
    renderer_.feed(fileBytes(file_));
    if (!QTest::qWaitFor([&] { return firstFrame_; }, waitMs)) return false;
    // The same sinks again: returns once the feed is demuxed. The samples are then posted to
    // the main thread but not all handed on yet; the last one must be known before waiting.
    renderer_.attach(sinks);
    // Runs the queued cross-thread calls now, so that the recorder holds every sample posted so
    // far.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (recorder_->samples.empty()) return false;
    const auto last = recorder_->samples.back()->pts;
    for (const auto& layer : lock_.layers()) {
        if (!QTest::qWaitFor([&] { return layer->picturePts() == last; }, waitMs)) return false;
    }
    return true;
}

QImage LockStream::lastPicture() const {
    // Samples count from one and pictures from zero: ten samples ask for picture 9.
    return referencePicture(file_, static_cast<int>(recorder_->samples.size()) - 1);
}

QImage fittedPicture(const QImage& picture, QSize size) {
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    // A 1280x720 picture in a 1000x1000 canvas scales to 1000x562 and is drawn 219 pixels down.
    const QSize scaled = picture.size().scaled(size, Qt::KeepAspectRatio);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(
        QRect(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2),
              scaled),
        picture);
    return canvas;
}

}  // namespace sonorvale::testing
