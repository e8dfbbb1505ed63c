#pragma once
// The binary payload of a `fileChunk` packet: the transfer id's byte length (1-32), the id
// in UTF-8, the chunk's offset in the file (8 bytes big-endian, never negative), the data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/bytes.hpp"

namespace sonorvale::FileChunkCodec {

// The data size a sender puts in each chunk; the last one may be shorter. Readers accept
// chunks of any size.
inline constexpr std::size_t chunkSize = 65'536;
inline constexpr std::size_t maxTransferIdBytes = 32;

struct Chunk {
    std::string transferId;
    std::int64_t offset = 0;
    Bytes data;

    bool operator==(const Chunk&) const = default;
};

// The transfer id is cut to its longest run of whole characters that fits 32 bytes, so a
// long or non-ASCII id still gives a chunk the reader accepts. nullopt when no readable
// chunk can be made: an empty id, an id that is not UTF-8, or a negative offset.
std::optional<Bytes> encode(std::string_view transferId, std::int64_t offset, ByteView data);

// nullopt for anything that is not a well-formed chunk.
std::optional<Chunk> decode(ByteView bytes);

}  // namespace sonorvale::FileChunkCodec
