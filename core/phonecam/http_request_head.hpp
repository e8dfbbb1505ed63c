#pragma once
// The head of one HTTP request to the phone-camera endpoint: request line, query and header
// fields. The parser is bounded (at most 8,192 bytes, terminator included) and never consumes
// input itself: the caller drops the bytes it reports as used.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "core/support/bytes.hpp"

namespace sonorvale {

struct HTTPRequestHead {
    enum class ParseError { tooLarge, malformed };

    struct Parsed;

    // First word of the request line, as sent.
    std::string method;
    // Request target up to the first "?", not decoded.
    std::string path;
    // Query parameters, percent-decoded; a name given more than once maps to "".
    std::map<std::string, std::string> query;
    // Header fields by lower-cased name; a repeated field has its values joined with ", ".
    std::map<std::string, std::string> headers;

    // Nothing while the head's blank line has not arrived yet (and 8,192 bytes or fewer are
    // buffered); the head and the number of bytes it took up to and including CR LF CR LF;
    // `tooLarge` beyond 8,192 bytes; `malformed` for a head that is not UTF-8 or whose
    // request line lacks a method and a target.
    static std::expected<std::optional<Parsed>, ParseError> parse(ByteView bytes);

    // Whether the head asks for a WebSocket connection this endpoint can accept: upgrade
    // "websocket", connection "upgrade", version 13 when given, and a key of 16 bytes.
    bool isWebSocketUpgrade() const;

    bool operator==(const HTTPRequestHead&) const = default;
};

struct HTTPRequestHead::Parsed {
    HTTPRequestHead head;
    std::size_t usedBytes = 0;
    bool operator==(const Parsed&) const = default;
};

}  // namespace sonorvale
