/*
 * Hands out the plan one step per next() call, reading and encoding a chunk's bytes only at its
 * turn; position and stream belong to this sender, the plan may be shared.
 */
#include "tools/teacher/file_sender.hpp"

#include "core/protocol/file_chunk_codec.hpp"

namespace sonorvale {

FileSender::FileSender(std::shared_ptr<const FilePushPlan> plan) : plan_(std::move(plan)) {}

std::optional<FileSender::Step> FileSender::next() {
    if (position_ >= plan_->steps.size()) return std::nullopt;
    const FilePushPlan::Step& step = plan_->steps[position_++];
    if (const auto* offer = std::get_if<FilePushPlan::Offer>(&step)) return *offer;
    if (std::holds_alternative<FilePushPlan::Close>(step)) return FilePushPlan::Close{};

    const auto& chunk = std::get<FilePushPlan::Chunk>(step);
    if (!file_.is_open()) file_.open(plan_->path, std::ios::binary);
    Bytes data(static_cast<std::size_t>(chunk.length));
    // A short read leaves the fail bit set, and seekg would then not move, so later chunks would
    // come out empty.
    file_.clear();
    file_.seekg(chunk.offset);
    file_.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(std::max<std::streamsize>(file_.gcount(), 0)));
    auto payload = FileChunkCodec::encode(chunk.transferId, chunk.offset, data);
    return ChunkPayload{payload.value_or(Bytes{})};
}

}  // namespace sonorvale
