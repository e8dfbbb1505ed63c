/*
 * Runs a parser over a stream and turns what it gives into short texts. Both feeding functions
 * pass each result to record, which adds the texts and says whether to go on, so reading ends at
 * the first error or close.
 */
#include "tests/unit/phonecam/ws_outcome.hpp"

#include "core/support/hex.hpp"

namespace sonorvale::testing {

namespace {

// std::visit needs an overload for each kind of message, so a new kind will not compile until it
// is described here.
struct Describer {
    std::string operator()(const WSMessage::Text& m) const { return "text " + m.text; }
    std::string operator()(const WSMessage::Binary& m) const {
        return "binary " + std::to_string(m.bytes.size()) + " bytes";
    }
    std::string operator()(const WSMessage::Ping& m) const {
        return "ping " + Hex::encode(m.payload);
    }
    std::string operator()(const WSMessage::Pong&) const { return "pong"; }
    std::string operator()(const WSMessage::Close&) const { return "close"; }
};

// Adds what one feed gave; false once the connection would end (error or close).
bool record(const std::expected<std::vector<WSMessage>, WebSocketParser::ParseError>& result,
            std::vector<std::string>& seen) {
    if (!result) {
        seen.push_back("error " + describe(result.error()));
        return false;
    }
    for (const WSMessage& message : *result) seen.push_back(describe(message));
    // Looking at the last message is enough, since the parser ends a result at a close. The empty
    // test must come first, as back() needs an element.
    return result->empty() || !std::holds_alternative<WSMessage::Close>(result->back().value);
}

}  // namespace

std::string describe(const WSMessage& message) {
    return std::visit(Describer{}, message.value);
}

std::string describe(WebSocketParser::ParseError error) {
    switch (error) {
        case WebSocketParser::ParseError::unmasked:
            return "unmasked";
        case WebSocketParser::ParseError::tooLarge:
            return "tooLarge";
        case WebSocketParser::ParseError::badOpcode:
            return "badOpcode";
        case WebSocketParser::ParseError::badControl:
            return "badControl";
    }
    // Reached only by a value outside the cases above.
    return "unknown";
}

std::vector<std::string> feedAll(WebSocketParser& parser, const std::vector<Bytes>& blocks) {
    std::vector<std::string> seen;
    for (const Bytes& block : blocks) {
        if (!record(parser.feed(block), seen)) break;
    }
    return seen;
}

std::vector<std::string> feedBytewise(WebSocketParser& parser, ByteView stream) {
    std::vector<std::string> seen;
    // An empty stream makes no call at all and gives an empty list.
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (!record(parser.feed(stream.subspan(i, 1)), seen)) break;
    }
    return seen;
}

}  // namespace sonorvale::testing
