#pragma once
// A display layer for renderer tests: records every call, can be switched to failed, and
// checks that it is only ever called on the thread that made it (the test's main thread).

#include <gtest/gtest.h>

#include <thread>

#include "student/video/video_sink.hpp"

namespace sonorvale::testing {

class FakeVideoSink : public student::VideoSink {
  public:
    std::vector<std::shared_ptr<const student::CompressedSample>> samples;
    int flushes = 0;
    int removals = 0;
    Status state = Status::unknown;

    void enqueue(std::shared_ptr<const student::CompressedSample> sample) override {
        onMainThread();
        samples.push_back(std::move(sample));
        state = Status::rendering;
    }
    void flush() override {
        onMainThread();
        ++flushes;
        state = Status::unknown;
    }
    void flushAndRemoveImage() override {
        onMainThread();
        ++removals;
        state = Status::unknown;
    }
    Status status() const override {
        onMainThread();
        return state;
    }
    std::optional<std::string> error() const override {
        return state == Status::failed ? std::optional<std::string>("decoder stopped")
                                       : std::nullopt;
    }

  private:
    void onMainThread() const { EXPECT_EQ(std::this_thread::get_id(), owner_); }

    std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace sonorvale::testing
