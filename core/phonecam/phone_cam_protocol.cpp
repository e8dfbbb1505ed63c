/*
 * Holds the stateless rules shared by the endpoint's HTTP and WebSocket sides: making and
 * comparing tokens, answering the handshake, checking the origin, framing replies and sizing the
 * canvas. The functions keep nothing between calls, so they can be used in any order. The header
 * map passed in must have lower-cased names, as HTTPRequestHead::parse produces.
 */
#include "core/phonecam/phone_cam_protocol.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <string>

#include "core/phonecam/ws_frame_format.hpp"
#include "core/support/base64.hpp"
#include "core/support/crypto.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode_case.hpp"

namespace sonorvale::PhoneCamProtocol {

namespace {

constexpr std::string_view webSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t tokenBytes = 16;

std::string headerValue(const std::map<std::string, std::string>& headers, const char* name) {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : Text::trimSpacesAndTabs(found->second);
}

}  // namespace

std::string makeToken() {
    return Base64::encodeUrlSafeUnpadded(Crypto::randomBytes(tokenBytes));
}

bool tokensEqual(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp over zero bytes reports equality, so without the empty check two empty tokens
    // would match.
    if (a.size() != b.size() || a.empty()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string acceptKey(std::string_view key) {
    // The key is hashed as the text the client sent, not as its decoded bytes.
    std::string input = Text::trimSpacesAndTabs(key);
    input += webSocketGuid;
    return Base64::encode(Crypto::sha1(asBytes(input)));
}

Bytes encodeFrame(std::uint8_t opcode, ByteView payload) {
    Bytes frame;
    // 10 is the longest unmasked header: 2 bytes plus an 8-byte length.
    frame.reserve(10 + payload.size());
    WSFrameFormat::appendHeader(frame, static_cast<std::uint8_t>(0x80 | (opcode & 0x0F)),
                                payload.size(), false);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

Bytes textFrame(std::string_view text) {
    return encodeFrame(1, asBytes(text));
}

bool isOriginAllowed(const std::map<std::string, std::string>& headers) {
    const std::string origin = headerValue(headers, "origin");
    if (origin.empty()) return true;
    const std::string host = headerValue(headers, "host");
    if (host.empty()) return false;
    return UnicodeCase::lowercased(origin) == UnicodeCase::lowercased("https://" + host);
}

PixelSize canvasSize(int maxWidth) {
    const int width = std::clamp(maxWidth, 640, 1920) & ~1;
    // Rounding down twice: 700 gives 393 after the division, then 392.
    const int height = (width * 9 / 16) & ~1;
    return {width, height};
}

Rect aspectFit(Size source, Size canvas) {
    // Written as a negated comparison so that NaN is rejected too.
    if (!(source.width > 0) || !(source.height > 0)) return {};
    // The smaller ratio keeps both sides inside: 640 x 480 in 1280 x 720 scales by 1.5 to 960 x
    // 720 at x 160.
    const double scale = std::min(canvas.width / source.width, canvas.height / source.height);
    const double width = source.width * scale;
    const double height = source.height * scale;
    return {(canvas.width - width) / 2, (canvas.height - height) / 2, width, height};
}

std::string pageURL(std::string_view ip, std::uint16_t port, std::string_view token) {
    const bool needsBrackets = ip.find(':') != std::string_view::npos && !ip.starts_with('[');
    std::string host = needsBrackets ? "[" + std::string(ip) + "]" : std::string(ip);
    return "https://" + host + ":" + std::to_string(port) + "/?k=" + std::string(token);
}

}  // namespace sonorvale::PhoneCamProtocol
