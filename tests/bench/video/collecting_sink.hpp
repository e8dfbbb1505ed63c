#pragma once
// A display layer for benchmarks that keeps (or just counts) what it is given and never
// decodes: the renderer's own work measured alone.

#include <memory>
#include <vector>

#include "student/video/video_sink.hpp"

namespace sonorvale::bench {

class CollectingSink : public student::VideoSink {
  public:
    explicit CollectingSink(bool keep = true) : keep_(keep) {}

    std::vector<std::shared_ptr<const student::CompressedSample>> samples;
    std::size_t received = 0;

    void enqueue(std::shared_ptr<const student::CompressedSample> sample) override {
        ++received;
        if (keep_) samples.push_back(std::move(sample));
    }
    void flush() override {}
    void flushAndRemoveImage() override {}
    Status status() const override { return Status::rendering; }
    std::optional<std::string> error() const override { return std::nullopt; }

  private:
    bool keep_;
};

}  // namespace sonorvale::bench
