/*
 * Packs a file chunk into one byte string and unpacks it under the same limits. The data has no
 * length field of its own: it runs to the end of the payload.
 */
#include "core/protocol/file_chunk_codec.hpp"

#include "core/support/text.hpp"

namespace sonorvale::FileChunkCodec {

namespace {

constexpr std::size_t offsetSize = 8;

}  // namespace

std::optional<Bytes> encode(std::string_view transferId, std::int64_t offset, ByteView data) {
    const std::string_view id = Text::utf8PrefixOfAtMost(transferId, maxTransferIdBytes);
    if (id.empty() || !Text::isValidUtf8(id) || offset < 0) return std::nullopt;
    Bytes chunk;
    chunk.reserve(1 + id.size() + offsetSize + data.size());
    // The cut to 32 bytes above makes the length fit one byte.
    chunk.push_back(static_cast<std::uint8_t>(id.size()));
    chunk.insert(chunk.end(), id.begin(), id.end());
    const auto bits = static_cast<std::uint64_t>(offset);
    // Offset 65,536 goes out as 00 00 00 00 00 01 00 00.
    for (int shift = 56; shift >= 0; shift -= 8) {
        chunk.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    chunk.insert(chunk.end(), data.begin(), data.end());
    return chunk;
}

std::optional<Chunk> decode(ByteView bytes) {
    // Ten bytes are the least a chunk can have, with a one-byte id and no data; the check also
    // makes bytes[0] readable.
    if (bytes.size() < 1 + 1 + offsetSize) return std::nullopt;
    const std::size_t idLength = bytes[0];
    if (idLength < 1 || idLength > maxTransferIdBytes) return std::nullopt;
    if (bytes.size() < 1 + idLength + offsetSize) return std::nullopt;
    const std::string_view id = asText(bytes.subspan(1, idLength));
    if (!Text::isValidUtf8(id)) return std::nullopt;
    std::uint64_t bits = 0;
    for (std::uint8_t byte : bytes.subspan(1 + idLength, offsetSize)) bits = (bits << 8) | byte;
    // A set top bit would turn negative in the signed offset.
    if (bits >> 63) return std::nullopt;
    const ByteView data = bytes.subspan(1 + idLength + offsetSize);
    return Chunk{std::string(id), static_cast<std::int64_t>(bits), Bytes(data.begin(), data.end())};
}

}  // namespace sonorvale::FileChunkCodec
