/*
 * Feeds raw bytes to the HTTP head parser and checks its three answers: an error, a request for
 * more bytes, or a parsed head with the number of bytes used. The first tests cover size limits
 * and malformed input, the later ones the fields of a parsed head: request line, query, headers
 * and WebSocket upgrade. Results are unwrapped twice, first the expected and then the optional,
 * and tests assert both before reading a head.
 */
#include "core/phonecam/http_request_head.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/phonecam/phone_cam_protocol.hpp"

namespace sonorvale {
namespace {

using Fields = std::map<std::string, std::string>;
using ParseResult =
    std::expected<std::optional<HTTPRequestHead::Parsed>, HTTPRequestHead::ParseError>;

ParseResult parse(std::string_view text) {
    return HTTPRequestHead::parse(asBytes(text));
}

// A request of exactly `size` bytes: padded in a header line, terminated by CR LF CR LF
// only when asked.
std::string requestOfSize(std::size_t size, bool terminated) {
    // The fixed parts take 26 bytes at the start and 4 or 2 at the end, so a terminated request of
    // 100 bytes gets 70 letters of padding. A size below that sum would wrap the unsigned
    // subtraction.
    const std::string start = "GET /cam HTTP/1.1\r\nX-Pad: ";
    const std::string end = terminated ? "\r\n\r\n" : "\r\n";
    return start + std::string(size - start.size() - end.size(), 'p') + end;
}

// "need more", "head of N bytes" or the error's name.
std::string outcome(const ParseResult& result) {
    if (!result) {
        return result.error() == HTTPRequestHead::ParseError::tooLarge ? "tooLarge" : "malformed";
    }
    // The first star opens the expected, the second look tests the optional: no error, but the
    // head is not complete yet.
    if (!*result) return "need more";
    return "head of " + std::to_string((*result)->usedBytes) + " bytes";
}

TEST(HTTPRequestHead, SizeLimitCountsTheTerminator) {
    // The expected text spells out 8192, so changing the constant fails this test until the text
    // is changed too. At the limit an unfinished head may still ask for more; one byte beyond it
    // is refused even without a terminator.
    const std::size_t limit = PhoneCamProtocol::maxHeaderBytes;
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {requestOfSize(limit, true), "head of 8192 bytes"},
        {requestOfSize(limit + 1, true), "tooLarge"},
        {requestOfSize(limit, false), "need more"},
        {requestOfSize(limit + 1, false), "tooLarge"},
        // A body behind the head is neither counted nor used.
        {requestOfSize(100, true) + std::string(20'000, 'b'), "head of 100 bytes"},
        // The terminator is the first blank line even when it arrives in pieces.
        {"GET / HTTP/1.1\r\n\r", "need more"},
        {"GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", "head of 18 bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(parse(c.bytes)), c.expected) << c.bytes.substr(0, 40);
    }
}

TEST(HTTPRequestHead, RefusesHeadsThatAreNotARequest) {
    // The rows lack a request line, lack a target (twice, once with padding spaces), or contain
    // bytes that are not UTF-8: 0xE9 followed by a space is a broken sequence, and 0xFF occurs in
    // no sequence.
    for (std::string_view bytes :
         {"\r\n\r\n", "GET\r\n\r\n", "   GET   \r\nHost: x\r\n\r\n",
          "GET /caf\xe9 HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\nX: \xff\r\n\r\n"}) {
        EXPECT_EQ(outcome(parse(bytes)), "malformed") << bytes;
    }
}

TEST(HTTPRequestHead, ReadsTheRequestLine) {
    // Runs of spaces count as one separator and words after the version are ignored. The method
    // keeps its case and the path keeps its escapes; only the query is split into fields.
    auto head = parse("get   /cam%20era?k=1   HTTP/1.1 extra\r\n\r\n");
    ASSERT_TRUE(head && *head);
    EXPECT_EQ((*head)->head.method, "get");
    EXPECT_EQ((*head)->head.path, "/cam%20era");
    EXPECT_EQ((*head)->head.query, (Fields{{"k", "1"}}));

    auto noVersion = parse("GET /\r\n\r\n");
    ASSERT_TRUE(noVersion && *noVersion);
    EXPECT_EQ((*noVersion)->head.path, "/");
    EXPECT_TRUE((*noVersion)->head.query.empty());
}

TEST(HTTPRequestHead, DecodesTheQuery) {
    // A name that occurs twice gets an empty value instead of the first or last one, and names are
    // compared after decoding, so %61 repeats a. A plus sign stays a plus. Text with a broken
    // escape, or one that decodes to invalid UTF-8 such as the two bytes of %E4%BD, is kept as
    // written. Pairs without a name are dropped, and only the first equals sign splits, so eq=a=b
    // gives a=b.
    const struct {
        std::string query;
        Fields expected;
    } cases[] = {
        {"a=1&a=2&b=3", {{"a", ""}, {"b", "3"}}},
        {"a=1&%61=2", {{"a", ""}}},
        {"k=%E4%BD%A0%2B&n=a+b", {{"k", "你+"}, {"n", "a+b"}}},
        {"bad=%zz&cut=%4&end=%", {{"bad", "%zz"}, {"cut", "%4"}, {"end", "%"}}},
        {"notutf8=%E4%BD", {{"notutf8", "%E4%BD"}}},
        {"flag&&=nameless&%=x&eq=a=b&", {{"flag", ""}, {"%", "x"}, {"eq", "a=b"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto head = parse("GET /?" + c.query + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(head && *head) << c.query;
        EXPECT_EQ((*head)->head.query, c.expected) << c.query;
    }
}

TEST(HTTPRequestHead, JoinsHeadersByLowerCasedName) {
    // Repeated headers are joined with a comma and a space in order of arrival, whatever their
    // case. A line without a colon is skipped, and only the first colon splits, which keeps the
    // port and the time whole.
    auto head = parse(
        "GET / HTTP/1.1\r\n"
        "Host: phone.local:47893\r\n"
        "Cookie: a=1\r\n"
        "COOKIE:b=2  \r\n"
        "no colon here\r\n"
        "  X-Empty :\r\n"
        "X-Time: 12:30:00\r\n"
        "\r\n");
    ASSERT_TRUE(head && *head);
    EXPECT_EQ((*head)->head.headers, (Fields{{"host", "phone.local:47893"},
                                             {"cookie", "a=1, b=2"},
                                             {"x-empty", ""},
                                             {"x-time", "12:30:00"}}));
}

TEST(HTTPRequestHead, RecognisesWebSocketUpgrades) {
    // The key has to be padded Base64 for exactly 16 bytes: 24 characters ending in two equals
    // signs. The bad keys below miss this narrowly, as 20 characters without padding give 15 bytes
    // and 24 with one equals sign give 17.
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const std::string upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    // A missing version is accepted, but any given one must be 13. Sent twice, the header is
    // joined to "13, 13" and no longer matches. Upgrade and Connection are lists whose tokens are
    // compared whole and without regard to case, so websockets does not count as websocket.
    const struct {
        const char* name;
        std::string headers;
        bool expected;
    } cases[] = {
        {"WithVersion13", upgrade + key + "Sec-WebSocket-Version: 13\r\n", true},
        {"WithoutVersion", upgrade + key, true},
        {"TokensInListsAndAnyCase",
         "Upgrade: h2c, WebSocket\r\nConnection: keep-alive, UPGRADE\r\n" + key, true},
        {"Version8", upgrade + key + "Sec-WebSocket-Version: 8\r\n", false},
        {"VersionTwice",
         upgrade + key + "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Version: 13\r\n", false},
        {"KeyOf15Bytes", upgrade + "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAA\r\n", false},
        {"KeyOf17Bytes", upgrade + "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAAA=\r\n", false},
        {"KeyWithoutPadding", upgrade + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ\r\n", false},
        {"NoKey", upgrade, false},
        {"NoConnectionUpgrade", "Upgrade: websocket\r\nConnection: keep-alive\r\n" + key, false},
        {"NoUpgradeHeader", "Connection: Upgrade\r\n" + key, false},
        {"OtherProtocol", "Upgrade: websockets\r\nConnection: Upgrade\r\n" + key, false},
    };
    for (const auto& c : cases) {
        // Each headers string ends its last line itself, so the extra line break here is the blank
        // line that completes the head.
        auto head = parse("GET /ws HTTP/1.1\r\n" + c.headers + "\r\n");
        ASSERT_TRUE(head && *head) << c.name;
        EXPECT_EQ((*head)->head.isWebSocketUpgrade(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace sonorvale
