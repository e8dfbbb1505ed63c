/*
 * Runs manifest checks and package downloads on worker threads and hands their results to the main
 * queue. Both public operations first classify the address, then `launch` a worker that makes one
 * blocking `get` with callbacks for data, progress and stopping. A manifest is collected in memory
 * and passed to `UpdateChecker::verifyAndCompare`; a package goes through `downloadInto` to a
 * temporary file that takes its final name only once its digest matches. Outcomes travel through
 * `deliver`, which drops them once the client is destroyed.
 */
#include "core/update/update_client.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/support/crypto.hpp"
#include "core/support/hex.hpp"
#include "core/support/log.hpp"
#include "core/support/system_error_texts.hpp"
#include "core/support/text.hpp"
#include "core/update/update_checker.hpp"

namespace sonorvale {

namespace {

using namespace std::chrono_literals;

// Per request: connecting, and the longest pause with no data; whole: the entire transfer.
struct TimeOuts {
    std::chrono::seconds request;
    std::chrono::seconds whole;
};
// A manifest gets 10 s to connect or to sit silent and 15 s in all; a package gets 20 s and 120 s.
constexpr TimeOuts manifestTimeOuts{10s, 15s};
constexpr TimeOuts packageTimeOuts{20s, 120s};

// An HTTP error such as 404 still has `code` CURLE_OK, so callers must check `status` as well.
// `status` stays 0 when no response arrived.
struct Outcome {
    CURLcode code = CURLE_OK;
    long status = 0;
    long osErrno = 0;   // why the connection failed, when it did
    std::string error;  // the transport's own description when code is not CURLE_OK
};

// A file operation on the way to keeping the package failed with `error` (an errno value).
UserError savingFailed(std::string_view operation, int error) {
    // `error` is a copy of errno taken by the caller, so logging cannot change the cause shown to
    // the user.
    Log::warning(Log::Area::update, std::string(operation) + " failed: " + std::strerror(error));
    return {"保存更新包失败：" + SystemErrorTexts::forErrno(error) + "。"};
}

// What libcurl's two C callbacks need, reached through their user pointer. `get` owns the object
// for the length of the transfer; whatever the functions capture by reference must live as long.
struct Callbacks {
    // Takes one piece of the body; false ends the transfer.
    std::function<bool(ByteView, long status)> write;
    // The announced size (0 when unknown) and the bytes so far; false ends the transfer.
    std::function<bool(std::uint64_t total, std::uint64_t now)> progress;
    std::stop_token stop;
    CURL* handle = nullptr;
};

// For this callback libcurl's element size is always 1, so the third argument is the byte count.
// Returning a different count makes libcurl end the transfer with CURLE_WRITE_ERROR.
std::size_t onWrite(char* data, std::size_t, std::size_t size, void* user) {
    auto* callbacks = static_cast<Callbacks*>(user);
    long status = 0;
    // The status travels with each piece so that a writer can tell the body of an error page from
    // the wanted data.
    curl_easy_getinfo(callbacks->handle, CURLINFO_RESPONSE_CODE, &status);
    ByteView piece(reinterpret_cast<const std::uint8_t*>(data), size);
    return callbacks->write(piece, status) ? size : 0;
}

// A non-zero return aborts the transfer. libcurl also calls this while no data flows, so a stop
// request is noticed during a stall, not just when the next piece arrives.
int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* callbacks = static_cast<Callbacks*>(user);
    if (callbacks->stop.stop_requested()) return 1;
    if (!callbacks->progress) return 0;
    // The counts are signed; clamping keeps a negative one from turning into a huge unsigned size.
    return callbacks->progress(static_cast<std::uint64_t>(std::max<curl_off_t>(total, 0)),
                               static_cast<std::uint64_t>(std::max<curl_off_t>(now, 0)))
               ? 0
               : 1;
}

// One GET with a fresh handle: no cookies, cache or credentials survive it.
Outcome get(const std::string& url, TimeOuts timeOuts,
            const std::optional<std::filesystem::path>& caFile, Callbacks callbacks) {
    // Several workers may get here at once; one initialises libcurl while the others wait.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return {CURLE_FAILED_INIT, 0, 0, curl_easy_strerror(CURLE_FAILED_INIT)};
    CURL* h = handle.get();
    // `onWrite` asks this handle for the status, so it must be set before the transfer starts.
    callbacks.handle = h;
    char error[CURL_ERROR_SIZE] = {};
    const std::string agent(UpdateClient::userAgent);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process
    // while this runs on a worker thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Plain http is allowed for the first request without looking at the host. Callers must have
    // passed the address through `UpdateClient::classify`, which limits http to this machine.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Release servers may redirect to a download host; never to plain http.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeOuts.request.count()));
    // Works together with the next option: a transfer slower than 1 byte per second for the whole
    // request time is given up.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeOuts.request.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeOuts.whole.count()));
    if (caFile) curl_easy_setopt(h, CURLOPT_CAINFO, caFile->c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &callbacks);
    // Progress calls are off by default; without this line neither the percentages nor a stop
    // request would get through.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &callbacks);
    Outcome outcome;
    outcome.code = curl_easy_perform(h);
    // Read after a failure too, and before the handle is released on return.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &outcome.osErrno);
    if (outcome.code != CURLE_OK) {
        // The buffer stays empty when libcurl has no detail to add; the general text for the code
        // then stands in.
        outcome.error = error[0] != '\0' ? std::string(error) : curl_easy_strerror(outcome.code);
    }
    return outcome;
}

bool successful(long status) {
    return status >= 200 && status <= 299;
}

// A file under a unique temporary name beside `target`, removed unless it is kept.
class PartialFile {
  public:
    // `mkstemp` replaces the six X characters in place, so `pattern` holds the real name
    // afterwards. Staying in the target's directory lets the later rename happen within one file
    // system.
    explicit PartialFile(const std::filesystem::path& target) {
        std::string pattern = target.string() + ".part-XXXXXX";
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) return;
        // Set before `fdopen`, so the destructor removes the empty file even if no stream could be
        // opened.
        path_ = pattern;
        file_ = ::fdopen(fd, "wb");
        if (!file_) ::close(fd);
    }
    ~PartialFile() {
        if (file_) std::fclose(file_);
        if (!path_.empty() && !kept_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    bool opened() const { return file_ != nullptr; }
    // The stream buffers, so a full disk may not show here but only at the flush in `keepAs`. Call
    // it only when `opened()` is true.
    bool write(ByteView piece) {
        return std::fwrite(piece.data(), 1, piece.size(), file_) == piece.size();
    }
    // Flushes to disk and renames into place.
    std::optional<UserError> keepAs(const std::filesystem::path& target) {
        // The data must reach the disk before the rename, or a crash could leave `target` naming
        // an incomplete package.
        bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
        bool closed = std::fclose(file_) == 0;
        // The stream is gone even if closing failed; clearing the pointer keeps the destructor
        // from closing it twice.
        file_ = nullptr;
        if (!flushed || !closed) return savingFailed("writing the package", errno);
        // Replaces an existing `target` in one step, so a reader finds either the old file or the
        // complete new one.
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return savingFailed("renaming the package", errno);
        }
        kept_ = true;
        return std::nullopt;
    }

  private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    bool kept_ = false;
};

// Streams the package into a partial file while hashing it; the partial file is gone (kept
// as `target` or removed) by the time this returns.
Expected<std::filesystem::path> downloadInto(const std::string& url, const std::string& expected,
                                             const std::filesystem::path& target,
                                             const std::optional<std::filesystem::path>& caFile,
                                             std::stop_token stop,
                                             const std::function<void(int)>& report) {
    // Owned by this function, so each failing return below also removes the partial file.
    PartialFile file(target);
    if (!file.opened()) return std::unexpected(savingFailed("creating the package file", errno));
    Crypto::Sha256Hasher hasher;
    std::uint64_t received = 0;
    bool tooLarge = false;
    int writeError = 0;
    int lastPercent = -1;
    Callbacks callbacks;
    callbacks.stop = stop;
    callbacks.write = [&](ByteView piece, long status) {
        if (!successful(status)) return true;  // an error page: only its status matters
        received += piece.size();
        // The assignment yields true and its negation ends the transfer; the flag later tells this
        // stop from a network failure.
        if (received > UpdateClient::maxPackageBytes) return !(tooLarge = true);
        hasher.update(piece);
        if (!file.write(piece)) {
            // Saved at once, because libcurl's own calls after this callback may overwrite errno.
            writeError = errno;
            return false;
        }
        return true;
    };
    callbacks.progress = [&](std::uint64_t total, std::uint64_t now) {
        // Refuses as soon as an excessive size is announced. The count in `write` covers sizes
        // that are unknown or announced wrongly.
        if (total > UpdateClient::maxPackageBytes) return !(tooLarge = true);
        if (total == 0) return true;
        // With 50 MiB of 200 MiB received this gives 25. Only a changed percentage is reported,
        // which spares the main queue a call per piece; starting from -1 lets 0 be reported too.
        int percent = static_cast<int>(std::min<std::uint64_t>(now * 100 / total, 100));
        if (percent != lastPercent) report(lastPercent = percent);
        return true;
    };
    auto outcome = get(url, packageTimeOuts, caFile, std::move(callbacks));
    // These two causes are checked before `code`, since stopping from a callback also makes
    // libcurl report an error and would otherwise read as a failed transfer.
    if (tooLarge) return userError("更新包超过 512 MB，已取消下载。");
    if (writeError != 0) return std::unexpected(savingFailed("writing the package", writeError));
    if (outcome.code != CURLE_OK) {
        Log::warning(Log::Area::update, "package transfer failed: " + outcome.error);
        return userError("下载更新包失败：" +
                         SystemErrorTexts::forCurl(outcome.code, outcome.osErrno) + "。");
    }
    if (!successful(outcome.status)) {
        return userError("下载更新包失败（HTTP " + std::to_string(outcome.status) + "）。");
    }
    // `expected` must already be trimmed and lowercase, as `downloadVerified` prepares it. Until
    // this comparison holds, nothing has been written under the target's name.
    if (Hex::encode(hasher.finish()) != expected) {
        Log::warning(Log::Area::update, "package digest differs from the manifest's");
        return userError("更新包 SHA-256 校验不一致，已丢弃。");
    }
    if (auto error = file.keepAs(target)) return std::unexpected(*error);
    return target;
}

}  // namespace

UpdateClient::Address UpdateClient::classify(std::string_view text) {
    const std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                    CURLUE_OK) {
        return Address::malformed;
    }
    auto part = [&](CURLUPart which) {
        char* value = nullptr;
        std::string copy;
        // libcurl allocates the part, so it is copied and then released; a missing part reads as
        // empty.
        if (curl_url_get(url.get(), which, &value, 0) == CURLUE_OK && value) copy = value;
        curl_free(value);
        return Text::asciiLowercased(copy);
    };
    const std::string scheme = part(CURLUPART_SCHEME);
    if (scheme.empty()) return Address::malformed;
    if (scheme == "https") return Address::usable;
    const std::string host = part(CURLUPART_HOST);
    // The host must match exactly. Other loopback spellings, such as "[::1]", count as insecure
    // over http.
    if (scheme == "http" && (host == "127.0.0.1" || host == "localhost")) return Address::usable;
    return Address::insecure;
}

UpdateClient::UpdateClient(std::shared_ptr<MainQueue> results,
                           std::optional<std::filesystem::path> caFile)
    : results_(std::move(results)), caFile_(std::move(caFile)) {}

// Must run on the main thread, where deliveries read the same flag. Results already queued then
// find it false and do nothing.
UpdateClient::~UpdateClient() {
    *alive_ = false;
    // All workers are told to stop before the first is joined, so they wind down together rather
    // than one after another.
    for (auto& worker : workers_) worker.thread.request_stop();
    // Joined here, while the members that the workers use through `deliver` still exist.
    workers_.clear();  // joins
}

// Finished workers are cleared out at each new launch, so the list doesn't grow with every
// transfer. Erasing one joins its thread, which is brief because the flag is set after the work is
// done.
void UpdateClient::launch(std::function<void(std::stop_token)> work) {
    std::erase_if(workers_, [](const Worker& worker) { return worker.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(
        Worker{std::jthread([work = std::move(work), finished](std::stop_token stop) {
                   work(stop);
                   finished->store(true);
               }),
               finished});
}

// Called from workers as well as the main thread. The posted function holds its own share of the
// flag, so it can still test it after the client is gone.
void UpdateClient::deliver(std::function<void()> result) {
    results_->post([alive = alive_, result = std::move(result)] {
        if (*alive) result();
    });
}

void UpdateClient::check(std::string manifestUrl, std::string releasePublicKey,
                         std::string currentVersion, std::string platform, CheckDone done) {
    // Address errors take this route too, so `done` is always handed to the queue and not called
    // directly from here.
    auto finish = [this, done](Expected<UpdateCheckResult> result) {
        deliver([done, result = std::move(result)] { done(result); });
    };
    switch (classify(manifestUrl)) {
        case Address::malformed:
            return finish(userError("更新清单地址格式无效。"));
        case Address::insecure:
            return finish(userError("更新清单地址必须使用 https。"));
        case Address::usable:
            break;
    }
    launch([url = Text::trimWhitespaceAndNewlines(manifestUrl), key = std::move(releasePublicKey),
            version = std::move(currentVersion), platform = std::move(platform), finish,
            caFile = caFile_](std::stop_token stop) {
        Bytes body;
        bool overLimit = false;
        Callbacks callbacks;
        callbacks.stop = stop;
        // Reading stops one byte past the limit: enough for the manifest check to refuse it.
        callbacks.write = [&](ByteView piece, long) {
            // With 65000 bytes held, room is 537; a piece of 1000 then adds 537 and ends the
            // transfer at 65537 bytes. Room is at least 1 on entry, because a full body has
            // already stopped the transfer.
            const std::size_t room = UpdateChecker::maxManifestBytes + 1 - body.size();
            body.insert(body.end(), piece.begin(),
                        piece.begin() + static_cast<std::ptrdiff_t>(std::min(room, piece.size())));
            overLimit = piece.size() >= room;
            return !overLimit;
        };
        auto outcome = get(url, manifestTimeOuts, caFile, std::move(callbacks));
        // A write error after reaching the limit is this code's own stop, not a network failure.
        // It goes on, so that `verifyAndCompare` can report the size.
        if (outcome.code != CURLE_OK && !(overLimit && outcome.code == CURLE_WRITE_ERROR)) {
            Log::warning(Log::Area::update, "manifest transfer failed: " + outcome.error);
            return finish(userError("获取更新清单失败：" +
                                    SystemErrorTexts::forCurl(outcome.code, outcome.osErrno) +
                                    "。"));
        }
        if (!successful(outcome.status)) {
            return finish(
                userError("获取更新清单失败（HTTP " + std::to_string(outcome.status) + "）。"));
        }
        finish(UpdateChecker::verifyAndCompare(body, key, version, platform));
    });
}

void UpdateClient::downloadVerified(std::string url, std::string expectedSha256,
                                    std::filesystem::path target, Progress progress,
                                    DownloadDone done) {
    auto finish = [this, done](Expected<std::filesystem::path> result) {
        deliver([done, result = std::move(result)] { done(result); });
    };
    switch (classify(url)) {
        case Address::malformed:
            return finish(userError("更新包下载地址无效。"));
        case Address::insecure:
            return finish(userError("更新包必须通过 https 下载。"));
        case Address::usable:
            break;
    }
    // Runs on the worker, so each percentage is posted rather than passed on directly. `progress`
    // may be empty.
    auto report = [this, progress](int percent) {
        if (progress) deliver([progress, percent] { progress(percent); });
    };
    // The worker gets copies of everything, so it doesn't depend on the caller's arguments.
    // Trimming and lowercasing the digest here is what lets `downloadInto` compare plain text.
    launch([url = Text::trimWhitespaceAndNewlines(url),
            expected = Text::asciiLowercased(Text::trimWhitespaceAndNewlines(expectedSha256)),
            target = std::move(target), finish, report, caFile = caFile_](std::stop_token stop) {
        finish(downloadInto(url, expected, target, caFile, stop, report));
    });
}

}  // namespace sonorvale
