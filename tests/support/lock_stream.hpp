#pragma once
// The teacher's stream played into a presentation lock, wired as the application wires the two
// (the first picture hides the lock's waiting status), and the picture a locked screen shows.

#include <QImage>
#include <QSize>
#include <cstddef>
#include <filesystem>
#include <memory>

#include "student/screens/lock/lock_controller.hpp"
#include "student/video/video_renderer.hpp"
#include "tests/support/fake_video_sink.hpp"

namespace sonorvale::testing {

// Main thread only; `lock` is locked before play() and outlives this.
class LockStream {
  public:
    LockStream(student::LockController& lock, student::VideoRenderer& renderer);

    // Feeds a ten-picture test stream to every layer of the lock and waits until each shows
    // the last picture handed to the layers; false when one does not within 10 s.
    bool playUntilShown();
    // That last picture as ffmpeg decodes it from the same file.
    QImage lastPicture() const;
    std::size_t samples() const { return recorder_->samples.size(); }

  private:
    student::LockController& lock_;
    student::VideoRenderer& renderer_;
    std::shared_ptr<FakeVideoSink> recorder_ = std::make_shared<FakeVideoSink>();
    std::filesystem::path file_;
    bool firstFrame_ = false;
};

// `picture` fitted into `size` keeping its aspect, black around it: what a lock window shows.
QImage fittedPicture(const QImage& picture, QSize size);

}  // namespace sonorvale::testing
