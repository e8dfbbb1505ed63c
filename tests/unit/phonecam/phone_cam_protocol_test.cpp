/*
 * Checks the pure functions behind the phone camera connection, each by input and output without a
 * network. Tokens are made, compared and placed in the page address; the origin check, the accept
 * key and the frame encoder serve the WebSocket side. The last group computes picture geometry:
 * the canvas size and where a source lies on it. Most tests are tables in which the rows on either
 * side of a limit matter most.
 */
#include "core/phonecam/phone_cam_protocol.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/support/base64.hpp"
#include "core/support/hex.hpp"

namespace sonorvale {
namespace {

using Fields = std::map<std::string, std::string>;

TEST(PhoneCamProtocol, TokensAreUrlSafeAndCarry16RandomBytes) {
    std::set<std::string> seen;
    bool sawReplacedCharacter = false;
    for (int i = 0; i < 200; ++i) {
        const std::string token = PhoneCamProtocol::makeToken();
        // 16 bytes are 128 bits, and at six bits a character that takes 22 characters once the
        // padding is left off.
        ASSERT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{22}"))) << token;
        sawReplacedCharacter |= token.find_first_of("-_") != std::string::npos;
        // Turns the token back into standard Base64: two equals signs bring it to 24 characters,
        // and the two URL-safe characters are mapped back.
        std::string standard = token + "==";
        for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
        auto bytes = Base64::decode(standard);
        ASSERT_TRUE(bytes) << token;
        EXPECT_EQ(bytes->size(), 16u);
        seen.insert(token);
    }
    // The set drops duplicates, so 200 entries mean that no token came twice.
    EXPECT_EQ(seen.size(), 200u);
    // "-" or "_" stands in about one character in 32; 4,400 characters without one would
    // mean "+" and "/" were not replaced but dropped.
    EXPECT_TRUE(sawReplacedCharacter);
}

TEST(PhoneCamProtocol, TokensEqualOnlyForTheSameNonEmptyText) {
    const std::string token = "AbCdEfGhIjKlMnOpQrStUv";
    // Differences in the first and last character and in length must all be noticed. Two empty
    // tokens are not equal, so an unset token matches nothing.
    const struct {
        std::string a;
        std::string b;
        bool expected;
    } cases[] = {
        {token, token, true},
        {token, "AbCdEfGhIjKlMnOpQrStUw", false},
        {token, "bbCdEfGhIjKlMnOpQrStUv", false},
        {token, token.substr(0, 21), false},
        {token, token + "v", false},
        {"", "", false},
        {token, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhoneCamProtocol::tokensEqual(c.a, c.b), c.expected) << c.a << " / " << c.b;
    }
}

TEST(PhoneCamProtocol, AcceptKeyIgnoresSurroundingSpaces) {
    EXPECT_EQ(PhoneCamProtocol::acceptKey(" \tdGhlIHNhbXBsZSBub25jZQ==  "),
              PhoneCamProtocol::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="));
}

TEST(PhoneCamProtocol, ServerFramesUseTheShortestLengthField) {
    // The first byte, 0x82, marks a final frame with opcode 2. Lengths up to 125 sit in the second
    // byte; 126 there announces a 16-bit length and 127 a 64-bit one. The rows lie on both sides
    // of each change, and the mask bit stays clear as servers must not mask.
    const struct {
        std::size_t payloadSize;
        std::string header;
    } cases[] = {
        {0, "8200"},
        {125, "827d"},
        {126, "827e007e"},
        {65'535, "827effff"},
        {65'536, "827f0000000000010000"},
    };
    for (const auto& c : cases) {
        const Bytes frame = PhoneCamProtocol::encodeFrame(2, Bytes(c.payloadSize, 0xab));
        // Two hex digits stand for one header byte. The size is asserted first because the next
        // line takes that many bytes from the frame.
        ASSERT_EQ(frame.size(), c.header.size() / 2 + c.payloadSize);
        EXPECT_EQ(Hex::encode(ByteView(frame).first(c.header.size() / 2)), c.header);
        // An empty payload leaves the zero length byte last, so 0xab at the end appears only when
        // there is a payload.
        EXPECT_EQ(frame.back() == 0xab, c.payloadSize > 0);
    }
    // Only the low four bits of the opcode are used.
    EXPECT_EQ(Hex::encode(PhoneCamProtocol::encodeFrame(0x19, toBytes("x"))), "890178");
    // Text frames use opcode 1, hence 0x81, and the length counts UTF-8 bytes: this one character
    // takes three.
    EXPECT_EQ(Hex::encode(PhoneCamProtocol::textFrame("你")), "8103e4bda0");
}

TEST(PhoneCamProtocol, OriginMustBeTheHttpsPageOfTheHost) {
    // Without an origin, or with a blank one, the request is allowed, as there is nothing to
    // compare. Otherwise the origin must be https followed by the Host value, port included and
    // case ignored. A missing or blank host never matches, even when the origin has no host
    // either.
    const struct {
        const char* name;
        Fields headers;
        bool expected;
    } cases[] = {
        {"NoOrigin", {{"host", "10.0.0.2:47893"}}, true},
        {"BlankOrigin", {{"origin", "  "}}, true},
        {"SameHost", {{"origin", "https://10.0.0.2:47893"}, {"host", "10.0.0.2:47893"}}, true},
        {"CaseDiffers", {{"origin", "HTTPS://Room-PC.local"}, {"host", "room-pc.LOCAL"}}, true},
        {"PlainHttp", {{"origin", "http://10.0.0.2:47893"}, {"host", "10.0.0.2:47893"}}, false},
        {"OtherPort", {{"origin", "https://10.0.0.2:443"}, {"host", "10.0.0.2:47893"}}, false},
        {"OtherSite", {{"origin", "https://evil.example"}, {"host", "10.0.0.2:47893"}}, false},
        {"NoHost", {{"origin", "https://10.0.0.2:47893"}}, false},
        {"BlankHost", {{"origin", "https://"}, {"host", " "}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhoneCamProtocol::isOriginAllowed(c.headers), c.expected) << c.name;
    }
}

TEST(PhoneCamProtocol, CanvasIs16By9WithEvenSides) {
    // The width is held between 640 and 1920 and both sides are rounded down to even numbers. 1001
    // becomes 1000, whose height of 562.5 becomes 562; 1912 gives 1075.5, which becomes 1074.
    const struct {
        int maxWidth;
        PixelSize expected;
    } cases[] = {
        {1280, {1280, 720}}, {1000, {1000, 562}}, {1001, {1000, 562}},  {1912, {1912, 1074}},
        {100, {640, 360}},   {-5, {640, 360}},    {5000, {1920, 1080}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhoneCamProtocol::canvasSize(c.maxWidth), c.expected) << c.maxWidth;
    }
}

TEST(PhoneCamProtocol, AspectFitCentresTheScaledSource) {
    const Size canvas{1280, 720};
    // The smaller of the two scales wins. For 1080 by 1920 it is 720 / 1920 = 0.375, giving a
    // width of 405 and a left margin of (1280 - 405) / 2 = 437.5. A source with a side of zero or
    // less gives an empty rectangle.
    const struct {
        Size source;
        Rect expected;
    } cases[] = {
        {{1920, 1080}, {0, 0, 1280, 720}},
        {{1080, 1920}, {437.5, 0, 405, 720}},
        {{400, 100}, {0, 200, 1280, 320}},
        {{0, 100}, {}},
        {{100, -1}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhoneCamProtocol::aspectFit(c.source, canvas), c.expected)
            << c.source.width << "x" << c.source.height;
    }
}

TEST(PhoneCamProtocol, PageAddressCarriesTheToken) {
    EXPECT_EQ(PhoneCamProtocol::pageURL("192.168.1.20", 47893, "tok_en-1"),
              "https://192.168.1.20:47893/?k=tok_en-1");
    // An IPv6 address needs brackets to set its colons apart from the port; one that already has
    // them must not get a second pair.
    EXPECT_EQ(PhoneCamProtocol::pageURL("fe80::1", 8443, "t"), "https://[fe80::1]:8443/?k=t");
    EXPECT_EQ(PhoneCamProtocol::pageURL("[fe80::1]", 8443, "t"), "https://[fe80::1]:8443/?k=t");
}

}  // namespace
}  // namespace sonorvale
