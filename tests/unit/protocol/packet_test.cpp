/*
 * Checks how a byte stream is cut into packets and how packets are written and parsed. The
 * table-driven part feeds blocks to a PacketReader, drains it after each block and compares the
 * list of outcome texts with the expected one, so order and the moment of arrival both count. The
 * remaining tests cover the encoded form, the lifetime of payloads already handed out, and JSON
 * payloads. A header is one type byte followed by a four-byte length, highest byte first.
 */
#include "core/protocol/packet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/protocol/packet_reader.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/support/hex.hpp"

namespace sonorvale {
namespace {

// The declared length and the bytes that follow are independent, so a header can announce more
// than arrives. For example, frame(3, 65'537) gives 03 00 01 00 01 and no payload. Payload bytes
// count up from 0 and wrap after 255, which makes misplaced content visible.
Bytes frame(std::uint8_t type, std::uint32_t length, std::size_t payloadBytes = 0) {
    Bytes bytes{type, static_cast<std::uint8_t>(length >> 24),
                static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length)};
    for (std::size_t i = 0; i < payloadBytes; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What one `next` call gave: a packet (type and payload size), nothing yet, or an error text.
std::string outcome(const std::expected<std::optional<Packet>, PacketError>& result) {
    if (!result) return "error " + result.error().description();
    if (!*result) return "none";
    return "packet " + std::to_string(static_cast<int>((*result)->type)) + "/" +
           std::to_string((*result)->payload.size());
}

struct FramingCase {
    const char* name;
    std::int64_t maxPayload;
    bool skipUnknownTypes;
    std::vector<Bytes> feeds;           // one feed, then `next` until none or an error
    std::vector<std::string> outcomes;  // every `next` result over all feeds, in order
};

// googletest finds this overload through the argument's namespace and prints the row's name in
// failure messages instead of a raw dump of the struct.
void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << c.name;
}

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, YieldsTheExpectedPackets) {
    const FramingCase& c = GetParam();
    PacketReader reader(c.maxPayload);
    reader.setSkipUnknownTypes(c.skipUnknownTypes);
    std::vector<std::string> seen;
    for (const Bytes& block : c.feeds) {
        reader.feed(block);
        while (true) {
            auto result = reader.next();
            seen.push_back(outcome(result));
            // Both endings are recorded before the loop stops, so a feed that completes one packet
            // contributes two entries: the packet and then "none".
            if (!result || !*result) break;
        }
        // An error ends the whole case; later blocks are not fed, and the error must be the last
        // expected outcome.
        if (!seen.empty() && seen.back().starts_with("error")) break;
    }
    EXPECT_EQ(seen, c.outcomes);
}

constexpr std::int64_t session = ProtocolInfo::maxPayload;
constexpr std::int64_t handshake = PacketReader::handshakeMaxPayload;
const Bytes ping = frame(7, 0);
const Bytes hello3 = frame(2, 3, 3);

// The size limit is inclusive: 16'777'216 is accepted and waits for the rest of its payload, while
// 16'777'217 fails on the header alone. The length is checked before the type, so an oversize
// packet of type 200 fails even when unknown types are skipped. A skipped packet leaves no outcome
// of its own. With type 255 and length 6, two payload bytes arrive first and give "none"; the next
// block brings the other four and then a ping, which the same call returns.
INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(
        FramingCase{"FourBytesThenTheFifth",
                    session,
                    false,
                    {Bytes{7, 0, 0, 0}, Bytes{0}},
                    {"none", "packet 7/0", "none"}},
        FramingCase{
            "ExactlyTheSessionLimitWaits", session, false, {frame(5, 16'777'216, 10)}, {"none"}},
        FramingCase{"OneAboveTheSessionLimit",
                    session,
                    false,
                    {frame(5, 16'777'217)},
                    {"error 数据包长度无效（16777217）。"}},
        FramingCase{"ExactlyTheHandshakeLimitArrives",
                    handshake,
                    false,
                    {frame(3, 65'536, 65'536)},
                    {"packet 3/65536", "none"}},
        FramingCase{"OneAboveTheHandshakeLimit",
                    handshake,
                    false,
                    {frame(3, 65'537)},
                    {"error 数据包长度无效（65537）。"}},
        FramingCase{"LargestLengthIsNotNegative",
                    session,
                    false,
                    {frame(5, 0xffff'ffff)},
                    {"error 数据包长度无效（4294967295）。"}},
        FramingCase{"OversizeBeatsUnknownType",
                    handshake,
                    true,
                    {frame(200, 65'537)},
                    {"error 数据包长度无效（65537）。"}},
        FramingCase{"TypeZeroFailsBeforeItsPayload",
                    session,
                    false,
                    {frame(0, 100)},
                    {"error 未知的数据包类型 0。"}},
        FramingCase{"TypeFourteenFailsBeforeItsPayload",
                    session,
                    false,
                    {frame(14, 100)},
                    {"error 未知的数据包类型 14。"}},
        FramingCase{"SkippedUnknownThenKnownInOneCall",
                    session,
                    true,
                    {concat({frame(14, 4, 4), hello3})},
                    {"packet 2/3", "none"}},
        FramingCase{"PartialUnknownWaitsThenIsSkipped",
                    session,
                    true,
                    {frame(255, 6, 2), concat({Bytes{2, 3, 4, 5}, ping})},
                    {"none", "packet 7/0", "none"}},
        FramingCase{"TwoPacketsInOneBlock",
                    session,
                    false,
                    {concat({hello3, ping})},
                    {"packet 2/3", "packet 7/0", "none"}},
        FramingCase{"SplitAcrossThreeFeeds",
                    session,
                    false,
                    {Bytes{2, 0}, Bytes{0, 0, 3, 0}, Bytes{1, 2}},
                    {"none", "none", "packet 2/3", "none"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Packet, PingIsFiveBytes) {
    EXPECT_EQ(Hex::encode(Packet{PacketType::ping, {}}.encoded()), "0700000000");
}

// 70'000 bytes is above the handshake limit, so this also shows that a default-constructed reader
// accepts more than that. The length is 0x00011170, hence the header 05 00 01 11 70. The first
// payload byte differs from the rest so that a shifted payload would not compare equal.
TEST(Packet, EncodedFormReadsBackWithTheSamePayload) {
    Packet original{PacketType::frame, Bytes(70'000, 0xab)};
    original.payload[0] = 1;
    PacketReader reader;
    reader.feed(original.encoded());
    auto read = reader.next();
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, original);
    EXPECT_EQ(Hex::encode(ByteView(original.encoded()).first(5)), "0500011170");
}

// Packets must own their payload or otherwise keep it alive: both are checked after a later feed
// that is large enough to disturb the reader's buffer. The final count is just the new 300'000
// bytes, so the two consumed packets no longer occupy the buffer, and feeding alone parses
// nothing.
TEST(Packet, PayloadStaysValidAfterTheReaderMovesOn) {
    PacketReader reader;
    reader.feed(concat({hello3, frame(5, 200'000, 200'000)}));
    auto first = reader.next();
    ASSERT_TRUE(first && *first);
    auto second = reader.next();
    ASSERT_TRUE(second && *second);
    reader.feed(Bytes(300'000, 0xee));
    EXPECT_EQ((*first)->payload, (Bytes{0, 1, 2}));
    EXPECT_EQ((*second)->payload.size(), 200'000u);
    EXPECT_EQ(reader.bufferedBytes(), 300'000u);
}

TEST(Packet, JsonPayloadAndItsFallback) {
    EXPECT_EQ(asText(Packet::json(PacketType::error, Json{{"Message", "x"}}).payload),
              R"({"Message":"x"})");
    // Text that is not UTF-8 cannot be written as JSON; the packet still goes out as "{}".
    EXPECT_EQ(asText(Packet::json(PacketType::error, Json{{"Message", "\xff"}}).payload), "{}");
}

TEST(Packet, JsonObjectRefusesOtherPayloads) {
    // The extra parentheses keep the comma inside the braces from splitting the macro argument. An
    // array is valid JSON but not an object, so it is refused just as broken text is; surrounding
    // spaces are accepted.
    EXPECT_FALSE((Packet{PacketType::welcome, toBytes("[1]")}.jsonObject()));
    EXPECT_FALSE((Packet{PacketType::welcome, toBytes("{")}.jsonObject()));
    EXPECT_TRUE((Packet{PacketType::welcome, toBytes(" {} ")}.jsonObject()));
}

}  // namespace
}  // namespace sonorvale
