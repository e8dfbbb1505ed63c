#pragma once
// The file a teacher is pushing right now: its offer's facts, and a private temporary file
// that the chunks are streamed into and hashed on the way. The file is deleted on every path
// except a successful hand-over to its final place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/bytes.hpp"
#include "core/support/crypto.hpp"
#include "core/support/files.hpp"
#include "core/update/update_manifest.hpp"

namespace sonorvale {

class ActiveFileReceive {
  public:
    // The temporary file's name is tempPrefix, a UUID and tempSuffix.
    static constexpr std::string_view tempPrefix = "sonorvale-rx-";
    static constexpr std::string_view tempSuffix = ".part";

    struct Offer {
        std::string transferId;
        std::string cleanName;
        std::int64_t totalSize = 0;
        std::string expectedSha256;  // as offered; kept trimmed and lowercased
        std::string mode;
        std::optional<UpdateManifest> manifest;  // verified update packages only
    };

    // Creates "sonorvale-rx-{uuid}.part" in `folder`, owner-only and never through an
    // existing name or link. The error is the path and the system's reason in Chinese.
    static Files::Result<std::unique_ptr<ActiveFileReceive>> create(
        Offer offer, const std::filesystem::path& folder);
    // Deletes the temporary file unless it was moved away.
    ~ActiveFileReceive();
    ActiveFileReceive(const ActiveFileReceive&) = delete;
    ActiveFileReceive& operator=(const ActiveFileReceive&) = delete;

    const std::string& transferId() const { return offer_.transferId; }
    const std::string& cleanName() const { return offer_.cleanName; }
    std::int64_t totalSize() const { return offer_.totalSize; }
    const std::string& expectedSha256() const { return offer_.expectedSha256; }
    const std::string& mode() const { return offer_.mode; }
    const std::optional<UpdateManifest>& manifest() const { return offer_.manifest; }
    const std::filesystem::path& tempPath() const { return tempPath_; }
    std::int64_t received() const { return received_; }

    // Writes the bytes at the end of the file and hashes them. The error is the system's
    // reason in Chinese ("磁盘空间不足" for a full disk, a quota or the file-size limit).
    Files::Result<void> append(ByteView data);
    // Closes the file (a close error is ignored) and gives the lowercase hex SHA-256 of all
    // bytes appended.
    std::string finishWriting();
    // Moves the closed file to `target`; afterwards it is no longer this object's to delete.
    Files::Result<void> moveTo(const std::filesystem::path& target);
    // Closes and deletes the temporary file, ignoring errors of either step.
    void cleanup();

  private:
    ActiveFileReceive(Offer offer, std::filesystem::path tempPath, int fd);
    void close();

    Offer offer_;
    std::filesystem::path tempPath_;
    int fd_;
    Crypto::Sha256Hasher hasher_;
    std::int64_t received_ = 0;
    bool ownsFile_ = true;
};

}  // namespace sonorvale
