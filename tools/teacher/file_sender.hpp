#pragma once
// Sends one file push to one student: walks the plan, reading each chunk's bytes from the
// file only when the connection is ready for it, so a large file never sits in memory.

#include <fstream>
#include <memory>
#include <optional>
#include <variant>

#include "core/support/bytes.hpp"
#include "tools/teacher/file_push_plan.hpp"

namespace sonorvale {

class FileSender {
  public:
    struct ChunkPayload {
        Bytes bytes;  // a `fileChunk` payload
    };
    using Step = std::variant<FilePushPlan::Offer, ChunkPayload, FilePushPlan::Close>;

    explicit FileSender(std::shared_ptr<const FilePushPlan> plan);

    const FilePushPlan& plan() const { return *plan_; }
    // The next step, nullopt when the push is complete. A chunk the file no longer yields
    // (it shrank meanwhile) is sent with what could be read.
    std::optional<Step> next();

  private:
    std::shared_ptr<const FilePushPlan> plan_;
    std::size_t position_ = 0;
    std::ifstream file_;
};

}  // namespace sonorvale
