/*
 * Turns the buffered start of an HTTP request into method, path, query map and header map, and
 * tells from the headers whether the client wants a WebSocket. parse looks for the blank line
 * first, so the line and field readers only see a complete head that is valid UTF-8. They work on
 * views into the caller's bytes and copy just what the result keeps. isWebSocketUpgrade depends on
 * readHeader storing names in lower case, because its map lookups are exact.
 */
#include "core/phonecam/http_request_head.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "core/phonecam/phone_cam_protocol.hpp"
#include "core/support/base64.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode_case.hpp"

namespace sonorvale {

namespace {

constexpr std::string_view terminator = "\r\n\r\n";
constexpr std::size_t webSocketKeyBytes = 16;

// The pieces are views into `text`, valid only as long as its bytes are. With `dropEmpty` false
// there is at least one piece even for empty text, which lets parse call front() unchecked; with
// it true, "a&&b" gives "a" and "b".
std::vector<std::string_view> split(std::string_view text, std::string_view separator,
                                    bool dropEmpty) {
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t at = text.find(separator);
        const std::string_view piece = text.substr(0, at);
        if (!dropEmpty || !piece.empty()) pieces.push_back(piece);
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + separator.size());
    }
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Percent-decodes through libcurl; nullopt when a "%" is not followed by two hex digits or
// the decoded bytes are not UTF-8, so that the caller keeps the raw text.
std::optional<std::string> percentDecoded(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // Both digits must lie inside the view: "%41" passes, while a trailing "%4" fails before
        // text[i + 2] is read.
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
            return std::nullopt;
        }
    }
    // curl reads a length of 0 as "up to the NUL", which a view into the head does not have.
    if (text.empty()) return std::string();
    int length = 0;
    // curl allocates the result, so curl_free has to release it. `length` is needed because a
    // decoded "%00" puts a NUL inside the text.
    std::unique_ptr<char, decltype(&curl_free)> decoded(
        curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length),
        curl_free);
    if (!decoded) return std::nullopt;
    std::string result(decoded.get(), static_cast<std::size_t>(length));
    if (!Text::isValidUtf8(result)) return std::nullopt;
    return result;
}

std::string decodedOrRaw(std::string_view text) {
    return percentDecoded(text).value_or(std::string(text));
}

void readQuery(std::string_view query, std::map<std::string, std::string>& into) {
    for (std::string_view piece : split(query, "&", true)) {
        const std::size_t equals = piece.find('=');
        std::string name = decodedOrRaw(piece.substr(0, equals));
        if (name.empty()) continue;
        std::string value = equals == std::string_view::npos
                                ? std::string()
                                : decodedOrRaw(piece.substr(equals + 1));
        // A repeated name is ambiguous; neither value is trusted.
        auto [entry, inserted] = into.try_emplace(std::move(name), std::move(value));
        // Names are compared after decoding, so "k=1&%6B=2" counts as a repeat and leaves k empty.
        // A third occurrence finds the same entry and leaves it empty too.
        if (!inserted) entry->second.clear();
    }
}

void readHeader(std::string_view line, std::map<std::string, std::string>& into) {
    const std::size_t colon = line.find(':');
    // A line without a colon is skipped and does not fail the head.
    if (colon == std::string_view::npos) return;
    std::string name = UnicodeCase::lowercased(Text::trimSpacesAndTabs(line.substr(0, colon)));
    std::string value = Text::trimSpacesAndTabs(line.substr(colon + 1));
    // `value` is copied here, not moved, because the join below still needs it: "a" and then "b"
    // become "a, b", which hasToken can split again.
    auto [entry, inserted] = into.try_emplace(std::move(name), value);
    if (!inserted) entry->second += ", " + value;
}

// Whether a comma-separated header value has `token` among its items, ignoring case.
bool hasToken(const std::map<std::string, std::string>& headers, const char* name,
              std::string_view token) {
    auto found = headers.find(name);
    if (found == headers.end()) return false;
    for (std::string_view item : split(found->second, ",", false)) {
        // Only the item is lower-cased, so callers must pass `token` in lower case already.
        if (UnicodeCase::lowercased(Text::trimSpacesAndTabs(item)) == token) return true;
    }
    return false;
}

}  // namespace

std::expected<std::optional<HTTPRequestHead::Parsed>, HTTPRequestHead::ParseError>
HTTPRequestHead::parse(ByteView bytes) {
    // A terminator ending beyond the limit is as much too large as none at all, so only the
    // first maxHeaderBytes are searched however much has been buffered.
    const std::string_view received = asText(bytes);
    const std::size_t end = received.substr(0, PhoneCamProtocol::maxHeaderBytes).find(terminator);
    if (end == std::string_view::npos) {
        // Exactly maxHeaderBytes without a terminator still counts as incomplete; the next byte
        // makes it too large.
        if (received.size() > PhoneCamProtocol::maxHeaderBytes) {
            return std::unexpected(ParseError::tooLarge);
        }
        return std::nullopt;
    }
    const std::string_view text = received.substr(0, end);
    if (!Text::isValidUtf8(text)) return std::unexpected(ParseError::malformed);

    const std::vector<std::string_view> lines = split(text, "\r\n", false);
    const std::vector<std::string_view> requestLine = split(lines.front(), " ", true);
    if (requestLine.size() < 2) return std::unexpected(ParseError::malformed);

    HTTPRequestHead head;
    head.method = std::string(requestLine[0]);
    const std::string_view target = requestLine[1];
    const std::size_t question = target.find('?');
    head.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) readQuery(target.substr(question + 1), head.query);
    for (std::size_t i = 1; i < lines.size(); ++i) readHeader(lines[i], head.headers);
    // `end` is where the terminator starts, so its 4 bytes are added: 100 bytes of head text
    // report 104 used.
    return Parsed{std::move(head), end + terminator.size()};
}

bool HTTPRequestHead::isWebSocketUpgrade() const {
    if (!hasToken(headers, "upgrade", "websocket")) return false;
    if (!hasToken(headers, "connection", "upgrade")) return false;
    // A missing version passes, but a repeated one was joined to "13, 13" and is refused.
    if (auto version = headers.find("sec-websocket-version");
        version != headers.end() && version->second != "13") {
        return false;
    }
    auto key = headers.find("sec-websocket-key");
    if (key == headers.end()) return false;
    std::optional<Bytes> nonce = Base64::decode(key->second);
    return nonce && nonce->size() == webSocketKeyBytes;
}

}  // namespace sonorvale
