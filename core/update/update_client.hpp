#pragma once
// Fetches the update manifest and downloads release packages over HTTPS (http only to this
// machine), each transfer on a worker thread of its own; results arrive on the main queue.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/support/main_queue.hpp"
#include "core/support/user_error.hpp"
#include "core/update/update_check_result.hpp"

namespace sonorvale {

class UpdateClient {
  public:
    // Fixed, whatever the program's version: the release server keys its answers on it.
    static constexpr std::string_view userAgent =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) TolmaSonorvale/2.2";
    // Packages larger than this are refused while they arrive (a full bundle is ~100 MiB).
    static constexpr std::uint64_t maxPackageBytes = 512ull * 1024 * 1024;

    // "https" anywhere, "http" only to 127.0.0.1 or localhost; spaces and line breaks around
    // the text are ignored.
    enum class Address { usable, malformed, insecure };
    static Address classify(std::string_view text);

    // `caFile` replaces the system's certificate store (tests bring their own authority).
    explicit UpdateClient(std::shared_ptr<MainQueue> results,
                          std::optional<std::filesystem::path> caFile = std::nullopt);
    // Cancels running transfers and waits for them; their results are never delivered.
    ~UpdateClient();
    UpdateClient(const UpdateClient&) = delete;
    UpdateClient& operator=(const UpdateClient&) = delete;

    using CheckDone = std::function<void(Expected<UpdateCheckResult>)>;
    // Fetches at most the manifest limit and verifies it; `done` runs on the main queue.
    void check(std::string manifestUrl, std::string releasePublicKey, std::string currentVersion,
               std::string platform, CheckDone done);

    using Progress = std::function<void(int percent)>;
    using DownloadDone = std::function<void(Expected<std::filesystem::path>)>;
    // Streams the package into a temporary file beside `target` while hashing it; only a
    // package whose digest matches `expectedSha256` (any case) is renamed to `target`.
    // `progress` (0–100, when the size is known) and `done` run on the main queue.
    void downloadVerified(std::string url, std::string expectedSha256, std::filesystem::path target,
                          Progress progress, DownloadDone done);

  private:
    // Runs `work` on a new worker; `work` posts its result through `deliver`.
    void launch(std::function<void(std::stop_token)> work);
    void deliver(std::function<void()> result);

    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::shared_ptr<MainQueue> results_;
    std::optional<std::filesystem::path> caFile_;
    // Cleared on destruction (main thread), checked by every delivery (main thread).
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::list<Worker> workers_;  // main thread only
};

}  // namespace sonorvale
