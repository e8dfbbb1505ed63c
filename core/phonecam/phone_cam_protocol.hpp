#pragma once
// Protocol pieces of the phone-camera endpoint (HTTPS page plus WebSocket through which a
// phone's browser sends camera pictures): constants, access token, origin rule, handshake
// key, server frames, canvas geometry and the address the phone opens.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/phonecam/canvas_geometry.hpp"
#include "core/support/bytes.hpp"

namespace sonorvale::PhoneCamProtocol {

inline constexpr std::uint16_t defaultPort = 47893;
// Largest WebSocket message (or reassembled fragmented message) the endpoint accepts: 4 MiB.
inline constexpr std::int64_t maxMessageBytes = 4'194'304;
// Largest HTTP request head, terminator included.
inline constexpr std::size_t maxHeaderBytes = 8'192;

// A fresh access token: 16 secure random bytes in URL-safe base64 without padding (22
// characters), so it can be put in the page address as is.
std::string makeToken();

// False when the lengths differ or either text is empty; otherwise compares every byte
// whatever the contents, so the time taken tells nothing about where a guess went wrong.
bool tokensEqual(std::string_view a, std::string_view b);

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key (RFC 6455 section 4.2.2).
std::string acceptKey(std::string_view key);

// A final, unmasked server frame with the low 4 bits of `opcode`.
Bytes encodeFrame(std::uint8_t opcode, ByteView payload);
Bytes textFrame(std::string_view text);

// Whether a request may use the endpoint: allowed without an origin (or with an empty one),
// otherwise only when the origin is "https://" + the host header, ignoring case. Takes the
// lower-cased header map of a parsed request head.
bool isOriginAllowed(const std::map<std::string, std::string>& headers);

// The 16:9 canvas for a requested width: the width clamped to 640-1920 and both sides even
// (1280 gives 1280 x 720, 1000 gives 1000 x 562).
PixelSize canvasSize(int maxWidth);

// The largest rectangle of the source's aspect ratio centred in the canvas; the zero
// rectangle when the source has no positive width or height.
Rect aspectFit(Size source, Size canvas);

// The page address the phone opens, "https://{ip}:{port}/?k={token}". An IPv6 address is
// put in brackets, as a URL requires.
std::string pageURL(std::string_view ip, std::uint16_t port, std::string_view token);

}  // namespace sonorvale::PhoneCamProtocol
