// The worked examples of the WebSocket protocol's own document: the opening handshake and
// the example frames, read by the endpoint's parsers and rebuilt by its frame writers.
#include <gtest/gtest.h>

#include "core/phonecam/http_request_head.hpp"
#include "core/phonecam/phone_cam_protocol.hpp"
#include "core/phonecam/web_socket_parser.hpp"
#include "core/support/crypto.hpp"
#include "core/support/hex.hpp"
#include "core/support/json_fields.hpp"
#include "tests/support/test_environment.hpp"
#include "tests/unit/phonecam/ws_outcome.hpp"

namespace sonorvale {
namespace {

using testing::feedAll;

// The JSON is parsed at the first call and kept until the program ends, so the tests may hold
// references into it rather than copies.
const Json& examples() {
    static const Json loaded =
        Json::parse(testing::readFile(testing::testData("rfc6455_examples.json")));
    return loaded;
}

// The decode result is unwrapped with no fallback, so the named field must be there and hold
// well-formed hex.
Bytes hexField(const Json& object, const char* name) {
    return Hex::decode(object.at(name).get<std::string>()).value();
}

// The cast keeps the low eight bits, so the values run 0 to 255 and start again: byte 256 is 0 and
// byte 300 is 44.
Bytes countingPayload(std::size_t size) {
    Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i);
    return payload;
}

// Four bytes are indexed without a size check, so the field has to decode to at least four.
WSFrameFormat::MaskKey maskOf(const Json& frame) {
    const Bytes key = hexField(frame, "maskingKey");
    return {key[0], key[1], key[2], key[3]};
}

TEST(Rfc6455Examples, AcceptKey) {
    const Json& handshake = examples().at("handshake");
    const std::string key = handshake.at("secWebSocketKey");
    EXPECT_EQ(PhoneCamProtocol::acceptKey(key),
              handshake.at("secWebSocketAccept").get<std::string>());
    // The hash is also checked by itself. If this holds while the expectation above fails, the
    // fault lies in how the key is joined or encoded, not in SHA-1.
    EXPECT_EQ(Hex::encode(Crypto::sha1(asBytes(handshake.at("concatenated").get<std::string>()))),
              handshake.at("sha1Hex").get<std::string>());
}

TEST(Rfc6455Examples, ClientRequestIsAnUpgradeFromAnotherOrigin) {
    std::string request;
    for (const auto& line : examples().at("handshake").at("exampleClientRequest")) {
        // The example's lines are stored without their endings, and HTTP ends each one with CRLF.
        request += line.get<std::string>() + "\r\n";
    }
    // The empty line closes the head; without it the request would still be incomplete.
    request += "\r\n";
    auto parsed = HTTPRequestHead::parse(asBytes(request));
    // There are two layers to test, the outer result and the value inside it, and both must be
    // present before the head is reached through them.
    ASSERT_TRUE(parsed && *parsed);
    const HTTPRequestHead& head = (*parsed)->head;
    // The closing empty line counts as used too, so nothing is left over for the frame parser.
    EXPECT_EQ((*parsed)->usedBytes, request.size());
    EXPECT_EQ(head.method, "GET");
    EXPECT_EQ(head.path, "/chat");
    // Header names are looked up in lower case, while the value keeps its text as sent.
    EXPECT_EQ(head.headers.at("sec-websocket-protocol"), "chat, superchat");
    EXPECT_TRUE(head.isWebSocketUpgrade());
    // The page was served over plain http by another host: not this endpoint's page.
    EXPECT_FALSE(PhoneCamProtocol::isOriginAllowed(head.headers));
}

TEST(Rfc6455Examples, MaskedFramesAreReadAndRebuilt) {
    const Json& frames = examples().at("frames");
    // The rows refer to the shared JSON without copying it, which works because that object
    // outlives the test.
    const struct {
        const Json& frame;
        const char* expected;
    } cases[] = {
        {frames.at("singleMasked"), "text Hello"},
        {frames.at("pingPong").at("pong"), "pong"},
    };
    for (const auto& c : cases) {
        const Bytes wire = hexField(c.frame, "hex");
        WebSocketParser parser(PhoneCamProtocol::maxMessageBytes);
        EXPECT_EQ(feedAll(parser, {wire}), std::vector<std::string>{c.expected});
        // Masking depends only on the payload and the key, so the example's own key must give back
        // the very same bytes.
        EXPECT_EQ(
            WebSocketParser::clientFrame(c.frame.at("opcode").get<std::uint8_t>(),
                                         hexField(c.frame, "payloadHex"), true, maskOf(c.frame)),
            wire);
    }
}

TEST(Rfc6455Examples, UnmaskedFramesAreServerFramesAndRefusedFromClients) {
    const Json& frames = examples().at("frames");
    const Json& fragments = frames.at("fragmentedUnmasked").at("frames");
    // Pointers are used because a braced list cannot hold references.
    for (const Json* frame : {&frames.at("singleUnmasked"), &frames.at("pingPong").at("ping"),
                              &fragments.at(0), &fragments.at(1)}) {
        const Bytes wire = hexField(*frame, "hex");
        WebSocketParser parser(PhoneCamProtocol::maxMessageBytes);
        EXPECT_EQ(feedAll(parser, {wire}), std::vector<std::string>{"error unmasked"})
            << frame->at("id");
        // encodeFrame takes no fin argument, so a fragment that is not the last one cannot be
        // rebuilt with it and is only read.
        if (frame->at("fin").get<bool>()) {
            EXPECT_EQ(PhoneCamProtocol::encodeFrame(frame->at("opcode").get<std::uint8_t>(),
                                                    hexField(*frame, "payloadHex")),
                      wire)
                << frame->at("id");
        }
    }
}

TEST(Rfc6455Examples, ExtendedLengthFrames) {
    const Json& frames = examples().at("frames");
    const Json& frame256 = frames.at("binary256");
    const Json& frame64k = frames.at("binary64KiB");

    // A payload of 256 bytes no longer fits the 7-bit length, which stops at 125, and takes the
    // 16-bit one. One of 65,536 is the first size past the 16-bit field and takes the 64-bit one.
    const Bytes payload256 = countingPayload(frame256.at("payloadLength"));
    EXPECT_EQ(PhoneCamProtocol::encodeFrame(2, payload256),
              hexField(frame256.at("constructedExample"), "hex"));
    const Bytes payload64k = countingPayload(frame64k.at("payloadLength"));
    // The large frame is compared by its digest, so the example data need not hold all of its
    // bytes.
    EXPECT_EQ(Crypto::sha256Hex(PhoneCamProtocol::encodeFrame(2, payload64k)),
              frame64k.at("constructedExample").at("frameSha256").get<std::string>());

    // The same messages from a client: the mask bit is set in the length byte, the key
    // follows, every payload byte is XOR-ed with key byte (i mod 4), and the parser gives
    // back the payload.
    const WSFrameFormat::MaskKey key{0x6d, 0xb2, 0x0e, 0xf9};
    for (const Json* frame : {&frame256, &frame64k}) {
        const Bytes payload = countingPayload(frame->at("payloadLength"));
        const Bytes wire = WebSocketParser::clientFrame(2, payload, true, key);
        Bytes expected = hexField(*frame, "headerHex");
        // Byte 1 holds the mask bit above the 7-bit length, so 0x7e turns into 0xfe and 0x7f into
        // 0xff.
        expected[1] |= 0x80;
        expected.insert(expected.end(), key.begin(), key.end());
        // Payload byte 5, for instance, has the value 5 and meets key[1]: 0x05 ^ 0xb2 gives 0xb7.
        for (std::size_t i = 0; i < payload.size(); ++i)
            expected.push_back(payload[i] ^ key[i % 4]);
        EXPECT_EQ(wire, expected) << frame->at("id");
        // This parser is a temporary, gone when the statement ends, so the messages must own their
        // bytes to be compared below.
        auto messages = WebSocketParser(PhoneCamProtocol::maxMessageBytes).feed(wire);
        ASSERT_TRUE(messages);
        EXPECT_EQ(*messages, std::vector<WSMessage>{{WSMessage::Binary{payload}}});
    }
}

}  // namespace
}  // namespace sonorvale
