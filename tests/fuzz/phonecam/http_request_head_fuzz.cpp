// Parses arbitrary bytes as an HTTP request head and checks the parser's promises: it waits
// only below the limit, a head never reaches past 8,192 bytes or its blank line, the head is
// the same when parsed from exactly its own bytes, and the checks on it run on anything.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/phonecam/http_request_head.hpp"
#include "core/phonecam/phone_cam_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonorvale;
    const ByteView bytes(data, size);
    const auto result = HTTPRequestHead::parse(bytes);
    if (!result) return 0;
    if (!*result) {
        if (size > PhoneCamProtocol::maxHeaderBytes) std::abort();
        if (asText(bytes).find("\r\n\r\n") != std::string_view::npos) std::abort();
        return 0;
    }
    const HTTPRequestHead::Parsed& parsed = **result;
    if (parsed.usedBytes > size || parsed.usedBytes > PhoneCamProtocol::maxHeaderBytes)
        std::abort();
    if (!asText(bytes.first(parsed.usedBytes)).ends_with("\r\n\r\n")) std::abort();
    if (parsed.head.method.empty() || parsed.head.path.find('?') != std::string::npos) std::abort();
    const auto again = HTTPRequestHead::parse(bytes.first(parsed.usedBytes));
    if (!again || !*again || !(**again == parsed)) std::abort();
    (void)parsed.head.isWebSocketUpgrade();
    (void)PhoneCamProtocol::isOriginAllowed(parsed.head.headers);
    return 0;
}
