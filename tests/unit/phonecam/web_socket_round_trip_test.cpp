// Whatever a browser may send, cut into fragments with control frames between them and
// delivered in arbitrary pieces, reads back as the messages that were sent.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/phonecam/web_socket_parser.hpp"

namespace sonorvale {
namespace {

// Serves both as the parser's limit and as the largest payload drawn, so a message of exactly this
// size must still pass. It lies well above 65,536, so the 64-bit length field is used too.
constexpr std::int64_t limit = 300'000;

// Builds streams and the messages expected from them out of one generator. Each draw moves that
// generator on, so adding or reordering calls changes everything a seed produces after that point.
class RandomStream {
  public:
    explicit RandomStream(std::uint32_t seed) : random_(seed) {}

    // Gives 0 to bound - 1. The bound must be at least 1, as 0 would wrap round to the largest
    // size.
    std::size_t below(std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
    }

    // Sizes around each boundary of the length field and the 8-byte unmasking steps.
    std::size_t payloadSize() {
        // 125 is the last length that fits the 7-bit field, 126 to 65,535 take the 16-bit one, and
        // 65,536 is the first to need 64 bits.
        static constexpr std::size_t edges[] = {0,   1,   7,      8,      9,     125,
                                                126, 127, 65'535, 65'536, 65'537};
        switch (below(3)) {
            case 0:
                return edges[below(std::size(edges))];
            case 1:
                return below(300);
            default:
                // The + 1 makes the limit itself a possible size.
                return below(limit + 1);
        }
    }

    Bytes binary(std::size_t size) {
        Bytes bytes(size);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random_());
        return bytes;
    }

    // Valid UTF-8 of at most `size` bytes, mixing one- to four-byte characters.
    std::string text(std::size_t size) {
        static constexpr std::string_view pieces[] = {"a", "Z",  " ", "\x7f",
                                                      "é", "你", "😀", "\xef\xbf\xbf"};
        std::string result;
        while (true) {
            const std::string_view piece = pieces[below(std::size(pieces))];
            // Stops at the first character that does not fit, so the result may fall up to three
            // bytes short: with 2 of 5 bytes used, drawing a four-byte character ends the text at
            // 2.
            if (result.size() + piece.size() > size) return result;
            result += piece;
        }
    }

    WSFrameFormat::MaskKey mask() {
        // Braces evaluate their items from left to right, so a seed fixes which draw becomes which
        // key byte.
        return {static_cast<std::uint8_t>(random_()), static_cast<std::uint8_t>(random_()),
                static_cast<std::uint8_t>(random_()), static_cast<std::uint8_t>(random_())};
    }

    // The message's payload cut at random byte offsets (possibly inside a character), each
    // piece as one frame, with the odd ping or pong in between.
    void appendFragmented(Bytes& stream, std::vector<WSMessage>& expected, std::uint8_t opcode,
                          ByteView payload) {
        const std::size_t fragments = 1 + below(4);
        std::size_t offset = 0;
        for (std::size_t i = 0; i < fragments; ++i) {
            const bool last = i + 1 == fragments;
            // A piece may be empty or take all that is left: 10 bytes can be cut as 4, 6 and 0.
            // The last piece takes the remainder, so nothing is lost.
            const std::size_t size =
                last ? payload.size() - offset : below(payload.size() - offset + 1);
            // Only the first frame carries the message's opcode, the later ones have 0 for
            // continuation, and only the last is final.
            append(stream, WebSocketParser::clientFrame(
                               i == 0 ? opcode : 0, payload.subspan(offset, size), last, mask()));
            offset += size;
            // A control message is expected before the message it interrupts, which the caller
            // adds after this method returns. One placed behind the last fragment would break that
            // order.
            if (!last && below(3) == 0) appendControl(stream, expected);
        }
    }

    void appendControl(Bytes& stream, std::vector<WSMessage>& expected) {
        Bytes payload = binary(below(126));
        if (below(2) == 0) {
            // The frame is written before the payload is moved into the expected message; the
            // other way round it would be empty.
            append(stream, WebSocketParser::clientFrame(9, payload, true, mask()));
            expected.push_back({WSMessage::Ping{std::move(payload)}});
        } else {
            append(stream, WebSocketParser::clientFrame(10, payload, true, mask()));
            // The parser drops a pong's payload, so none is expected.
            expected.push_back({WSMessage::Pong{}});
        }
    }

  private:
    static void append(Bytes& stream, const Bytes& frame) {
        stream.insert(stream.end(), frame.begin(), frame.end());
    }

    std::mt19937 random_;
};

TEST(WebSocketRoundTrip, FragmentedMessagesInRandomPiecesReadBack) {
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        RandomStream random(seed);
        Bytes stream;
        std::vector<WSMessage> expected;
        for (std::size_t message = 0, count = 1 + random.below(6); message < count; ++message) {
            const std::size_t size = random.payloadSize();
            if (random.below(2) == 0) {
                std::string text = random.text(size);
                random.appendFragmented(stream, expected, 1, asBytes(text));
                // Added only now, after any pings and pongs inside the message, and after the
                // fragments have been copied out of the text being moved.
                expected.push_back({WSMessage::Text{std::move(text)}});
            } else {
                Bytes bytes = random.binary(size);
                random.appendFragmented(stream, expected, 2, bytes);
                expected.push_back({WSMessage::Binary{std::move(bytes)}});
            }
        }

        WebSocketParser parser(limit);
        std::vector<WSMessage> received;
        for (std::size_t offset = 0; offset < stream.size();) {
            // About half the pieces have 1 to 16 bytes and the others up to 100,000. The 1 + keeps
            // each piece non-empty, so the loop moves on.
            const std::size_t piece =
                std::min(stream.size() - offset, 1 + random.below(random.below(2) ? 16 : 100'000));
            auto messages = parser.feed(ByteView(stream).subspan(offset, piece));
            ASSERT_TRUE(messages) << "seed " << seed << " at " << offset;
            for (WSMessage& m : *messages) received.push_back(std::move(m));
            offset += piece;
        }
        // A wrong count ends the test here, because the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(received.size(), expected.size()) << "seed " << seed;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Comparing inside EXPECT_TRUE keeps payloads of up to 300,000 bytes out of the
            // failure text.
            EXPECT_TRUE(received[i] == expected[i]) << "seed " << seed << " message " << i;
        }
    }
}

}  // namespace
}  // namespace sonorvale
