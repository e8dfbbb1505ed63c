/*
 * Checks which messages or errors the WebSocket parser gives for hand-built client byte streams.
 * Small builders write masked frames or bend single bytes of them, and a table pairs each stream
 * with the outcome texts it should give. One parameterised test runs every row twice with a fresh
 * parser, byte by byte and as one block. The tests after it cover the status codes of close frames
 * and call feed directly where the outcome texts would not do: bytes left behind a close, and
 * messages outliving the buffer they came from.
 */
#include "core/phonecam/web_socket_parser.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/support/hex.hpp"
#include "tests/unit/phonecam/ws_outcome.hpp"

namespace sonorvale {
namespace {

using testing::feedAll;
using testing::feedBytewise;

// These are the values of the low four bits of a frame's first byte. From 8 up they are control
// frames, which must be final and carry at most 125 bytes.
constexpr std::uint8_t continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10;

// The key has no zero byte, so each payload byte differs on the wire from its plain value: "x"
// (0x78) travels as 0x77. A parser that forgot to unmask would therefore fail. The opcode is
// passed on unchecked, which lets the table build frames with opcodes 3 and 11.
Bytes frame(std::uint8_t opcode, std::string_view payload, bool fin = true) {
    return WebSocketParser::clientFrame(opcode, asBytes(payload), fin, {0x0f, 0xa5, 0x5a, 0xf0});
}

// A close payload starts with its status code, high byte first: 1000 is 0x03e8 and gives the bytes
// 03 e8. The braces matter, as they make a string of these two characters; parentheses would
// select the constructor taking a count and a character.
Bytes closeFrame(unsigned code, std::string_view reason = "") {
    std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
    return frame(close, payload + std::string(reason));
}

// A frame whose first byte is `first` rather than what clientFrame would write.
Bytes withFirstByte(Bytes frame, std::uint8_t first) {
    // A final text frame starts with 0x81. Writing 0xc1, 0xa1 or 0x91 there sets one reserved bit
    // and leaves fin and the opcode as they were. The frame is a copy, so the caller's bytes do
    // not change.
    frame[0] = first;
    return frame;
}

// A masked binary frame header with a 64-bit length and no payload.
Bytes header64(std::uint64_t length) {
    // 0x82 is a final binary frame. 0xff is the mask bit plus the length value 127, which says
    // that eight length bytes follow.
    Bytes bytes{0x82, 0xff};
    // The length goes out most significant byte first, from shift 56 down to shift 0.
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(length >> shift));
    // The masking key completes the header. As no payload follows, an error from such a stream can
    // only be about the length.
    bytes.insert(bytes.end(), {1, 2, 3, 4});
    return bytes;
}

// Joins the frames in the order given, as they would follow each other on one connection.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// This is 4 MiB, 4 × 1024 × 1024 bytes.
constexpr std::int64_t endpointLimit = 4'194'304;
// The limit is signed while a frame's length field has 64 unsigned bits, so a frame can announce
// more than even this limit, 2^63 - 1.
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

// One row of the table: the stream, the limit its parser is built with, and the texts expected
// from it. A stream that is still waiting for bytes has an empty list.
struct StreamCase {
    const char* name;
    std::int64_t maxMessage;
    Bytes stream;
    // What the stream gives when it arrives byte by byte: every message up to the failing
    // frame, then the error. Delivered whole, a failing stream gives only the error.
    std::vector<std::string> outcomes;
};

// GoogleTest finds this overload by argument type and prints the name of a failing case instead of
// the raw bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class Stream : public ::testing::TestWithParam<StreamCase> {};

// How the bytes are cut must not change what they mean. Each delivery gets its own parser, since a
// parser keeps state between feeds.
TEST_P(Stream, GivesTheSameMessagesWholeOrBytewise) {
    const StreamCase& c = GetParam();
    WebSocketParser bytewise(c.maxMessage);
    EXPECT_EQ(feedBytewise(bytewise, c.stream), c.outcomes);

    std::vector<std::string> whole = c.outcomes;
    // A failing feed returns its error in place of messages, so those completed earlier in the
    // same block are not seen: {"ping 61", "error unmasked"} shrinks to {"error unmasked"}. A
    // close is a message, not a failure, so {"text a", "close"} stays whole.
    if (!whole.empty() && whole.back().starts_with("error")) whole = {whole.back()};
    WebSocketParser parser(c.maxMessage);
    EXPECT_EQ(feedAll(parser, {c.stream}), whole);
}

// With the two bytes of the status code, 123 bytes of reason make 125, the most a control frame
// may carry; 124 make 126 and are one too many.
const std::string reason123(123, 'r');
const std::string reason124(124, 'r');

// The limit applies to the whole message, not to one frame: fragments of 6 and 5 bytes exceed 10,
// while 8 and 2 pass even with a 5-byte ping between them. Of the bare headers, a length of 2^63
// is over any limit, but 2^63 - 1 equals the largest one, so the parser waits and gives nothing.
// Bad UTF-8 is reported as badOpcode in a text message and as badControl in a close reason. The
// lambda turns the row's name into the test's name, so names must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Stream,
    ::testing::Values(
        StreamCase{"TextAndBinary",
                   endpointLimit,
                   concat({frame(text, "Hello"), frame(binary, "")}),
                   {"text Hello", "binary 0 bytes"}},
        StreamCase{"UnmaskedPing", endpointLimit, Bytes{0x89, 0x00}, {"error unmasked"}},
        StreamCase{"UnmaskedFrameAfterAGoodOne",
                   endpointLimit,
                   concat({frame(ping, "a"), Bytes{0x81, 0x01, 'x'}}),
                   {"ping 61", "error unmasked"}},
        StreamCase{"ReservedBit1",
                   endpointLimit,
                   withFirstByte(frame(text, "x"), 0xc1),
                   {"error badOpcode"}},
        StreamCase{"ReservedBit2",
                   endpointLimit,
                   withFirstByte(frame(text, "x"), 0xa1),
                   {"error badOpcode"}},
        StreamCase{"ReservedBit3",
                   endpointLimit,
                   withFirstByte(frame(text, "x"), 0x91),
                   {"error badOpcode"}},
        StreamCase{"DataOpcode3", endpointLimit, frame(3, "x"), {"error badOpcode"}},
        StreamCase{"ControlOpcode11", endpointLimit, frame(11, ""), {"error badOpcode"}},
        StreamCase{"TextThatIsNotUtf8", endpointLimit, frame(text, "a\xff"), {"error badOpcode"}},
        StreamCase{"OverlongUtf8", endpointLimit, frame(text, "\xc0\xaf"), {"error badOpcode"}},
        StreamCase{
            "EncodedSurrogate", endpointLimit, frame(text, "\xed\xa0\x80"), {"error badOpcode"}},
        // Close frames.
        StreamCase{"CloseWithoutPayload", endpointLimit, frame(close, ""), {"close"}},
        StreamCase{"Close1000EmptyReason", endpointLimit, closeFrame(1000), {"close"}},
        StreamCase{"CloseWithUtf8Reason", endpointLimit, closeFrame(1001, "再见"), {"close"}},
        StreamCase{"CloseOfTheLargestSize", endpointLimit, closeFrame(4999, reason123), {"close"}},
        StreamCase{"CloseOneByteTooLong",
                   endpointLimit,
                   closeFrame(1000, reason124),
                   {"error badControl"}},
        StreamCase{
            "CloseWithOneBytePayload", endpointLimit, frame(close, "\x03"), {"error badControl"}},
        StreamCase{
            "CloseReasonNotUtf8", endpointLimit, closeFrame(1000, "\xff"), {"error badControl"}},
        StreamCase{"CloseNotFinal", endpointLimit, frame(close, "", false), {"error badControl"}},
        StreamCase{"CloseEndsTheStream",
                   endpointLimit,
                   concat({frame(text, "a"), closeFrame(1000), frame(text, "b"), Bytes{0x81}}),
                   {"text a", "close"}},
        // Ping and pong.
        StreamCase{"PingOf125Bytes",
                   endpointLimit,
                   frame(ping, std::string(125, '\x01')),
                   {"ping " + Hex::encode(Bytes(125, 0x01))}},
        StreamCase{"PingOf126Bytes",
                   endpointLimit,
                   frame(ping, std::string(126, 'p')),
                   {"error badControl"}},
        StreamCase{"PingNotFinal", endpointLimit, frame(ping, "", false), {"error badControl"}},
        StreamCase{"PongDropsItsPayload", endpointLimit, frame(pong, "abc"), {"pong"}},
        StreamCase{"PongOf126Bytes",
                   endpointLimit,
                   frame(pong, std::string(126, 'p')),
                   {"error badControl"}},
        // Fragmentation.
        StreamCase{"ThreeTextFragmentsWithAPingBeforeTheThird",
                   endpointLimit,
                   concat({frame(text, "Hel", false), frame(continuation, "lo ", false),
                           frame(ping, "p"), frame(continuation, "world")}),
                   {"ping 70", "text Hello world"}},
        StreamCase{"BinaryFragmentsWithAPong",
                   endpointLimit,
                   concat({frame(binary, "ab", false), frame(pong, ""), frame(continuation, "c")}),
                   {"pong", "binary 3 bytes"}},
        StreamCase{"CharacterSplitBetweenFragments",
                   endpointLimit,
                   concat({frame(text, "\xe4", false), frame(continuation, "\xbd\xa0")}),
                   {"text 你"}},
        StreamCase{"EmptyFragments",
                   endpointLimit,
                   concat({frame(text, "", false), frame(continuation, "")}),
                   {"text "}},
        StreamCase{"FragmentedTextNotUtf8",
                   endpointLimit,
                   concat({frame(text, "a", false), frame(continuation, "\xff")}),
                   {"error badOpcode"}},
        StreamCase{"ContinuationWithoutAMessage",
                   endpointLimit,
                   frame(continuation, "x"),
                   {"error badOpcode"}},
        StreamCase{"NewMessageBeforeTheLastFragment",
                   endpointLimit,
                   concat({frame(binary, "a", false), frame(text, "b")}),
                   {"error badOpcode"}},
        StreamCase{"SecondMessageAfterAFragmentedOne",
                   endpointLimit,
                   concat({frame(binary, "a", false), frame(continuation, "b"), frame(text, "c")}),
                   {"binary 2 bytes", "text c"}},
        // Limits.
        StreamCase{"LimitZeroPassesEmptyFrames",
                   0,
                   concat({frame(text, ""), frame(ping, ""), frame(binary, "x")}),
                   {"text ", "ping ", "error tooLarge"}},
        StreamCase{"NegativeLimitActsAsZero", -7, frame(binary, "x"), {"error tooLarge"}},
        StreamCase{"ExactlyTheLimit",
                   10,
                   concat({frame(binary, "0123456789"), frame(binary, "0123456789X")}),
                   {"binary 10 bytes", "error tooLarge"}},
        StreamCase{"FragmentsPastTheLimit",
                   10,
                   concat({frame(binary, "012345", false), frame(continuation, "6789X")}),
                   {"error tooLarge"}},
        StreamCase{"ControlFrameBesideAFullMessage",
                   10,
                   concat({frame(binary, "01234567", false), frame(ping, "abcde"),
                           frame(continuation, "89")}),
                   {"ping 6162636465", "binary 10 bytes"}},
        StreamCase{
            "Length2To63IsTooLargeForAnyLimit", largest, header64(1ull << 63), {"error tooLarge"}},
        StreamCase{"LargestLengthIsTooLarge", largest, header64(~0ull), {"error tooLarge"}},
        StreamCase{"LengthAtTheLargestLimitWaits", largest, header64((1ull << 63) - 1), {}},
        StreamCase{"LengthAboveTheLimitFailsBeforeItsPayload",
                   endpointLimit,
                   header64(endpointLimit + 1),
                   {"error tooLarge"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSocketParser, CloseCodesPeersMaySend) {
    // The accepted codes include both ends of the range 3000 to 4999, which is open to libraries
    // and applications. Each code needs a new parser, because feedAll stops at a close.
    for (unsigned code : {1000u, 1001u, 1002u, 1003u, 1007u, 1010u, 1014u, 3000u, 4000u, 4999u}) {
        WebSocketParser parser(endpointLimit);
        EXPECT_EQ(feedAll(parser, {closeFrame(code, "x")}), std::vector<std::string>{"close"})
            << code;
    }
    // The refused ones are the neighbours of the valid ranges (999, 2999, 5000), codes that must
    // not appear in a frame (1005, 1006, 1015), and reserved or unassigned ones. These frames
    // carry no reason, so the code alone causes the error.
    for (unsigned code : {0u, 999u, 1004u, 1005u, 1006u, 1015u, 2000u, 2999u, 5000u, 65535u}) {
        WebSocketParser parser(endpointLimit);
        EXPECT_EQ(feedAll(parser, {closeFrame(code)}), std::vector<std::string>{"error badControl"})
            << code;
    }
}

TEST(WebSocketParser, BytesAfterACloseStayForTheNextFeed) {
    WebSocketParser parser(endpointLimit);
    // feed is called directly because feedAll stops at a close and would never ask for the rest.
    // The result ends with the close although a whole text frame follows it in the block.
    auto first = parser.feed(concat({frame(text, "a"), closeFrame(1000), frame(text, "b")}));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (std::vector<WSMessage>{{WSMessage::Text{"a"}}, {WSMessage::Close{}}}));
    // No new bytes are given, so the second text can only come from what the parser kept.
    auto rest = parser.feed({});
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, std::vector<WSMessage>{{WSMessage::Text{"b"}}});
}

TEST(WebSocketParser, MessagesOwnTheirBytesWhenFedFromAReusedBuffer) {
    WebSocketParser parser(endpointLimit);
    // The block ends in the middle of a message, so the parser has to carry "sec" over to the next
    // feed.
    Bytes block = concat({frame(binary, "first"), frame(text, "sec", false)});
    auto first = parser.feed(block);
    // Wiping the block would turn "first" into zeros, and spoil "sec", if either were still a view
    // into it.
    std::fill(block.begin(), block.end(), 0);
    block = frame(continuation, "ond");
    auto second = parser.feed(block);
    // Both results are tested before either is dereferenced below.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, std::vector<WSMessage>{{WSMessage::Binary{toBytes("first")}}});
    EXPECT_EQ(*second, std::vector<WSMessage>{{WSMessage::Text{"second"}}});
}

}  // namespace
}  // namespace sonorvale
