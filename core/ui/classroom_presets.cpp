/*
 * Maintains the recently sent lists and derives button labels from links, keeping no state of its
 * own: callers pass a list in and store the one returned. Entries are compared in folded form but
 * kept as typed apart from trimming. Labels come from libcurl's split of the link, with lengths
 * counted in user-perceived characters, so a multi-byte character is never cut in half.
 */
#include "core/ui/classroom_presets.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>

#include "core/support/graphemes.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode_case.hpp"

namespace sonorvale::ClassroomPresets {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::string folded(std::string_view text) {
    return UnicodeCase::lowercased(Text::trimWhitespaceAndNewlines(text));
}

std::optional<std::string> urlPart(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    // Labels show what a person reads, so percent escapes are decoded; a part that does not
    // decode (for example to a NUL byte) is shown as written.
    if (curl_url_get(url, which, &value, CURLU_URLDECODE) != CURLUE_OK) {
        if (curl_url_get(url, which, &value, 0) != CURLUE_OK) return std::nullopt;
    }
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    // libcurl allocated this string, so it is copied first and then released with libcurl's own
    // function.
    curl_free(value);
    return text;
}

// The last `count` user-perceived characters of `text`.
std::string lastCharacters(std::string_view text, std::size_t count) {
    std::size_t total = Text::graphemeCount(text);
    if (total <= count) return std::string(text);
    // The byte length of the leading part is the offset where the tail starts: with 30 characters
    // and a count of 21, the first 9 are skipped.
    return std::string(text.substr(Graphemes::prefix(text, total - count).size()));
}

std::string trimmedSlashes(std::string_view path) {
    auto first = path.find_first_not_of('/');
    // A path of slashes alone becomes empty, which lets shortUrlLabel move on to the host.
    if (first == std::string_view::npos) return {};
    auto last = path.find_last_not_of('/');
    return std::string(path.substr(first, last - first + 1));
}

}  // namespace

std::vector<std::string> valuesOf(std::span<const Preset> presets) {
    std::vector<std::string> values;
    values.reserve(presets.size());
    for (const auto& preset : presets) values.emplace_back(preset.value);
    return values;
}

std::vector<std::string> pushRecent(const std::vector<std::string>& recent, std::string_view item,
                                    const std::vector<std::string>& builtIn) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(item);
    if (trimmed.empty()) {
        return {recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min(recent.size(), maxRecentItems))};
    }
    std::unordered_set<std::string> presets;
    // Presets are folded the same way as the entries, or a difference in case would let one into
    // the list.
    for (const auto& value : builtIn) presets.insert(folded(value));

    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    // The key is only for comparing; the entry itself keeps its case. The first of several equal
    // entries wins.
    auto add = [&](std::string entry) {
        std::string key = UnicodeCase::lowercased(entry);
        if (presets.contains(key) || !seen.insert(key).second) return;
        result.push_back(std::move(entry));
    };
    // Added before the older entries, so a resent item moves to the front and its earlier copy is
    // dropped as a repeat.
    add(std::move(trimmed));
    for (const auto& entry : recent) {
        // Checked before each add, so a new item on a full list of six pushes out the oldest
        // entry.
        if (result.size() >= maxRecentItems) break;
        std::string cleaned = Text::trimWhitespaceAndNewlines(entry);
        if (!cleaned.empty()) add(std::move(cleaned));
    }
    return result;
}

std::string shortUrlLabel(std::string_view text) {
    UrlHandle url(curl_url(), curl_url_cleanup);
    std::string owned(text);
    // Schemes libcurl cannot transfer are still accepted, but none is assumed: "example/page"
    // fails to parse and is treated as plain text.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                    CURLUE_OK) {
        if (Text::graphemeCount(text) <= 20) return owned;
        return Graphemes::prefix(text, 20) + "…";
    }
    std::string label = trimmedSlashes(urlPart(url.get(), CURLUPART_PATH).value_or(""));
    if (auto fragment = urlPart(url.get(), CURLUPART_FRAGMENT); fragment && !fragment->empty()) {
        label += "#" + *fragment;
    }
    if (!label.empty()) {
        if (Text::graphemeCount(label) < 23) return label;
        // One "…" plus 21 characters makes 22, so a label of 23 shrinks by one and shorter ones
        // stay whole.
        return "…" + lastCharacters(label, 21);
    }
    auto host = urlPart(url.get(), CURLUPART_HOST);
    return host && !host->empty() ? *host : owned;
}

}  // namespace sonorvale::ClassroomPresets
