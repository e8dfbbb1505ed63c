// Feeds a client byte stream to WebSocketParser three ways (whole, byte by byte, in random
// pieces) and checks that the way the bytes are cut changes nothing: the same messages, the
// same error at the same frame. Every message must also respect the limits. The stream is
// either the input itself or frames built from it, which reach fragmentation and close
// handling sooner than raw bytes do.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "core/phonecam/phone_cam_protocol.hpp"
#include "core/phonecam/web_socket_parser.hpp"
#include "core/support/text.hpp"

namespace {

using namespace sonorvale;

struct Outcome {
    std::vector<WSMessage> messages;
    std::optional<WebSocketParser::ParseError> error;
};

// Feeds the pieces in order, stopping at an error or after a close as a connection would.
template <class NextPieceSize>
Outcome feedInPieces(std::int64_t maxMessage, ByteView stream, NextPieceSize nextPieceSize) {
    WebSocketParser parser(maxMessage);
    Outcome outcome;
    while (!stream.empty()) {
        const std::size_t take = std::min(nextPieceSize(), stream.size());
        auto messages = parser.feed(stream.first(take));
        stream = stream.subspan(take);
        if (!messages) {
            outcome.error = messages.error();
            return outcome;
        }
        for (WSMessage& message : *messages) outcome.messages.push_back(std::move(message));
        if (!outcome.messages.empty() &&
            std::holds_alternative<WSMessage::Close>(outcome.messages.back().value)) {
            return outcome;
        }
    }
    return outcome;
}

void checkLimits(const std::vector<WSMessage>& messages, std::int64_t maxMessage) {
    const auto limit = static_cast<std::uint64_t>(std::max<std::int64_t>(maxMessage, 0));
    for (const WSMessage& message : messages) {
        if (auto* text = std::get_if<WSMessage::Text>(&message.value)) {
            if (text->text.size() > limit || !Text::isValidUtf8(text->text)) std::abort();
        } else if (auto* binary = std::get_if<WSMessage::Binary>(&message.value)) {
            if (binary->bytes.size() > limit) std::abort();
        } else if (auto* ping = std::get_if<WSMessage::Ping>(&message.value)) {
            if (ping->payload.size() > 125 || ping->payload.size() > limit) std::abort();
        }
    }
}

// Frames from (first byte, length byte, mask byte, payload...) groups: the first byte is
// kept as given, reserved bits included.
Bytes framesFrom(ByteView specs) {
    Bytes stream;
    while (specs.size() >= 3) {
        const std::uint8_t first = specs[0];
        const std::size_t length = std::min<std::size_t>(specs[1], specs.size() - 3);
        const WSFrameFormat::MaskKey mask{specs[2], static_cast<std::uint8_t>(specs[2] * 7), 0x5a,
                                          0xa5};
        Bytes frame =
            WebSocketParser::clientFrame(first, specs.subspan(3, length), first & 0x80, mask);
        frame[0] = first;
        stream.insert(stream.end(), frame.begin(), frame.end());
        specs = specs.subspan(3 + length);
    }
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static constexpr std::int64_t limits[] = {0,
                                              1,
                                              125,
                                              1'000,
                                              65'536,
                                              PhoneCamProtocol::maxMessageBytes,
                                              std::numeric_limits<std::int64_t>::max(),
                                              -1};
    const std::int64_t maxMessage = limits[data[0] & 7];
    const bool structured = data[0] & 8;
    std::uint32_t seed = data[1];
    const ByteView input(data + 2, size - 2);
    const Bytes built = structured ? framesFrom(input) : Bytes();
    const ByteView stream = structured ? ByteView(built) : input;

    const Outcome whole = feedInPieces(maxMessage, stream, [&] { return stream.size(); });
    const Outcome bytewise = feedInPieces(maxMessage, stream, [] { return std::size_t{1}; });
    const Outcome pieces = feedInPieces(maxMessage, stream, [&] {
        seed = seed * 1'103'515'245u + 12'345u;
        return std::size_t{1} + ((seed >> 8) % (std::size_t{1} << ((seed >> 4) % 12)));
    });

    checkLimits(bytewise.messages, maxMessage);
    if (whole.error != bytewise.error || pieces.error != bytewise.error) std::abort();
    if (!bytewise.error) {
        if (whole.messages != bytewise.messages || pieces.messages != bytewise.messages)
            std::abort();
    } else {
        // A failing feed returns only the error, so messages completed in the same call are
        // not reported; those before it are a prefix of the bytewise ones.
        if (!whole.messages.empty()) std::abort();
        if (pieces.messages.size() > bytewise.messages.size() ||
            !std::equal(pieces.messages.begin(), pieces.messages.end(),
                        bytewise.messages.begin())) {
            std::abort();
        }
    }
    return 0;
}
