/*
 * Reads version texts and decides whether an update manifest may be used and whether it is newer
 * than the running program. `verifyAndCompare` passes the bytes through a chain of checks, and the
 * first failure ends it with its own message. Form comes first, then the signatures, then the
 * download address, and only then is the result filled. Nothing here keeps state between calls.
 */
#include "core/update/update_checker.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "core/protocol/teacher_key.hpp"
#include "core/support/text.hpp"

namespace sonorvale::UpdateChecker {

namespace {

// A decimal integer with an optional "+" and nothing else. Pieces never hold a "-" (the
// text is cut at the first one), so a version number is never negative.
std::optional<std::int64_t> readInteger(std::string_view piece) {
    // `from_chars` accepts no "+", so it is dropped first. A lone "+" leaves an empty piece and
    // gives no number, as does a value too large for 64 bits.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size() || piece.empty()) {
        return std::nullopt;
    }
    return value;
}

// Empty pieces are skipped, so "2..9" splits like "2.9". The views point into `text` and are valid
// only as long as its storage.
std::vector<std::string_view> nonEmptyPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        auto dot = text.find('.');
        auto piece = text.substr(0, dot);
        if (!piece.empty()) pieces.push_back(piece);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return pieces;
}

// With flags 0 libcurl guesses no scheme, so a bare "host/page" fails to parse and is refused.
bool isHttpsUrl(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    bool https = Text::asciiLowercased(scheme) == "https";
    curl_free(scheme);
    return https;
}

}  // namespace

// The pieces are views into `trimmed`, so the numbers are read out before it goes. A third piece
// that overflows counts as 0, while an overflow in the first two refuses the text.
std::optional<Version> parseVersion(std::string_view text) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    std::string_view rest = trimmed;
    if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
    rest = rest.substr(0, rest.find('-'));
    auto pieces = nonEmptyPieces(rest);
    if (pieces.size() < 2 || pieces.size() > 4) return std::nullopt;
    auto major = readInteger(pieces[0]);
    auto minor = readInteger(pieces[1]);
    if (!major || !minor) return std::nullopt;
    auto patch = pieces.size() > 2 ? readInteger(pieces[2]).value_or(0) : 0;
    return Version{*major, *minor, patch};
}

Expected<UpdateCheckResult> verifyAndCompare(ByteView manifestData,
                                             std::string_view releasePublicKey,
                                             std::string_view currentVersion,
                                             std::string_view platform) {
    // The size is checked before any decoding, so an oversized body costs no parsing.
    if (manifestData.size() > maxManifestBytes) return userError("更新清单体积超出限制。");
    std::string_view text = asText(manifestData);
    if (!Text::isValidUtf8(text)) return userError("更新清单编码无效。");
    auto object = JsonFields::parseObject(text);
    if (!object) return userError("更新清单格式无效。");
    auto manifest = UpdateManifest::fromJson(*object);
    if (!manifest) return userError("更新清单格式无效。");
    auto latest = parseVersion(manifest->LatestVersion);
    if (!latest) return userError("更新清单中的版本号无效。");
    if (!TeacherKey::verify(releasePublicKey, manifest->signedPayload(), manifest->Signature)) {
        return userError("更新清单签名校验失败，已拒绝使用该清单。");
    }
    const auto& signatureV2 = manifest->SignatureV2;
    if (signatureV2 && !signatureV2->empty() &&
        !TeacherKey::verify(releasePublicKey, manifest->signedPayloadV2(), *signatureV2)) {
        return userError("更新清单 V2 增量签名校验失败，已拒绝使用该清单。");
    }
    bool macos = Text::asciiLowercased(platform) == "macos";
    auto downloadUrl =
        Text::trimWhitespaceAndNewlines(macos ? manifest->MacUrl : manifest->WindowsUrl);
    if (!downloadUrl.empty() && !isHttpsUrl(downloadUrl)) {
        return userError("更新清单中的下载地址必须是 https 链接。");
    }
    // An unreadable running version counts as 0.0.0, so a release above that is offered.
    auto running = parseVersion(currentVersion).value_or(Version{});

    UpdateCheckResult result;
    // Compares major, minor and patch as numbers, in that order: 2.8.5 is below 2.10.0 because 8 <
    // 10. Suffixes are already cut, so "2.9.0-beta1" and "2.9.0" are equal and give no update.
    result.hasUpdate = running < *latest;
    result.currentVersion = std::string(currentVersion);
    result.latestVersion = Text::trimWhitespaceAndNewlines(manifest->LatestVersion);
    result.publishedAt = Text::trimWhitespaceAndNewlines(manifest->PublishedAt);
    result.downloadUrl = std::move(downloadUrl);
    result.notes = Text::trimWhitespaceAndNewlines(manifest->Notes);
    // Moved last, because the trimmed copies above still read from `manifest`.
    result.manifest = std::move(*manifest);
    // `text` only views the caller's bytes; the copy lets the result outlive them.
    result.rawManifestJson = std::string(text);
    return result;
}

}  // namespace sonorvale::UpdateChecker
