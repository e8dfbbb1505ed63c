// Decodes arbitrary file-chunk payloads; a chunk that decodes must encode back to exactly
// the same bytes.
#include <cstdint>
#include <cstdlib>

#include "core/protocol/file_chunk_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonorvale;
    const ByteView input(data, size);
    const auto chunk = FileChunkCodec::decode(input);
    if (!chunk) return 0;
    const auto encoded = FileChunkCodec::encode(chunk->transferId, chunk->offset, chunk->data);
    if (!encoded || !std::equal(encoded->begin(), encoded->end(), input.begin(), input.end())) {
        std::abort();
    }
    return 0;
}
