/*
 * Works out every step of a file push in advance, faults included, so that the sender only has to
 * follow the list. make() hashes the file, builds the offer and the regular chunks from the
 * result, and then rearranges them for the chosen fault.
 */
#include "tools/teacher/file_push_plan.hpp"

#include <algorithm>
#include <fstream>

#include "core/support/crypto.hpp"
#include "core/support/hex.hpp"

namespace sonorvale {

namespace {

// 16 random bytes as hex: 32 characters, the longest id a chunk carries whole.
std::string newTransferId() {
    return Hex::encode(Crypto::randomBytes(16));
}

Expected<std::pair<std::string, std::int64_t>> digestOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return userError("cannot read " + path.string());
    Crypto::Sha256Hasher hasher;
    std::vector<char> block(256 * 1024);
    std::int64_t size = 0;
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        auto got = file.gcount();
        // The last read usually comes up short and sets the fail bit, yet its bytes still have to
        // be hashed; only a read of nothing ends the loop here.
        if (got <= 0) break;
        hasher.update(ByteView(reinterpret_cast<const std::uint8_t*>(block.data()),
                               static_cast<std::size_t>(got)));
        size += got;
    }
    // Reaching the end also leaves the stream failed, so bad() is what tells a real read error
    // apart.
    if (file.bad()) return userError("cannot read " + path.string());
    auto digest = hasher.finish();
    return std::pair{Hex::encode(digest), size};
}

std::vector<FilePushPlan::Chunk> chunksOf(const std::string& transferId, std::int64_t size,
                                          std::int64_t chunkSize) {
    std::vector<FilePushPlan::Chunk> chunks;
    // With 150000 bytes and chunks of 65536 the offsets are 0, 65536 and 131072, the last chunk
    // being 18928 long. `chunkSize` must be positive or the loop would not advance.
    for (std::int64_t offset = 0; offset < size; offset += chunkSize) {
        chunks.push_back({transferId, offset, std::min(chunkSize, size - offset)});
    }
    // An empty file still needs one (empty) chunk for the receiver to finish it.
    if (chunks.empty()) chunks.push_back({transferId, 0, 0});
    return chunks;
}

// The other end of a hex digest: its last digit changed.
std::string otherDigest(std::string digest) {
    digest.back() = digest.back() == '0' ? '1' : '0';
    return digest;
}

}  // namespace

Expected<FilePushPlan> FilePushPlan::make(const FilePushAction& action, std::int64_t chunkSize) {
    auto digest = digestOf(action.path);
    if (!digest) return std::unexpected(digest.error());
    FilePushPlan plan{.path = action.path,
                      .mode = action.mode,
                      .signing = action.signing,
                      .sha256 = digest->first,
                      .size = digest->second};

    FileOfferMessage offer{.TransferId = newTransferId(),
                           .FileName = action.fileName.value_or(action.path.filename().string()),
                           .Size = plan.size,
                           .Sha256 = plan.sha256,
                           .ManifestJson = action.manifestJson};
    // Only the offer gets the altered digest; plan.sha256 keeps the true one.
    if (action.fault == FileFault::wrongHash) offer.Sha256 = otherDigest(offer.Sha256);
    auto chunks = chunksOf(offer.TransferId, plan.size, chunkSize);

    plan.steps.push_back(Offer{offer});
    auto appendChunks = [&](auto first, auto last) {
        for (auto chunk = first; chunk != last; ++chunk) plan.steps.push_back(*chunk);
    };
    switch (action.fault) {
        case FileFault::none:
        case FileFault::wrongHash:
            break;
        case FileFault::outOfOrder:
            if (chunks.size() >= 3) {
                std::swap(chunks[1], chunks[2]);
            } else if (chunks.size() == 2) {
                std::swap(chunks[0], chunks[1]);
            } else {
                // A lone chunk has no partner to swap with, so its offset moves from 0 to 1.
                chunks[0].offset += 1;
            }
            break;
        case FileFault::repeatedChunk:
            chunks.insert(chunks.begin() + 1, chunks[0]);
            break;
        case FileFault::foreignId:
            // The stray chunk takes the offset where the second regular chunk would start, and the
            // regular chunks follow it unchanged.
            chunks.insert(chunks.begin() + 1,
                          Chunk{newTransferId(), chunks[0].length, std::min(chunkSize, plan.size)});
            break;
        case FileFault::secondOffer: {
            // One chunk of the first transfer goes out, then a new offer replaces the list, so the
            // final append sends the whole file under the second id.
            plan.steps.push_back(chunks[0]);
            FileOfferMessage again = offer;
            again.TransferId = newTransferId();
            plan.steps.push_back(Offer{again});
            chunks = chunksOf(again.TransferId, plan.size, chunkSize);
            break;
        }
        case FileFault::disconnectHalfway:
            // The half is rounded down: three chunks send one, a single chunk sends none and the
            // close follows the offer directly. Returning here keeps the rest from being appended.
            appendChunks(chunks.begin(),
                         chunks.begin() + static_cast<std::ptrdiff_t>(chunks.size() / 2));
            plan.steps.push_back(Close{});
            return plan;
    }
    appendChunks(chunks.begin(), chunks.end());
    return plan;
}

}  // namespace sonorvale
