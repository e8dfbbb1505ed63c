#pragma once
// Proofs of the room's shared key: HMAC-SHA256 over short texts that bind them to the peer's
// nonce (and in the handshake to the teacher's TLS certificate), their check, and nonces.

#include <string>
#include <string_view>

namespace sonorvale::Security {

// HMAC-SHA256 of the UTF-8 text under the UTF-8 key, as 64 lowercase hex digits.
std::string sign(std::string_view key, std::string_view text);

// True when `proof` is `sign(key, text)`, hex digits in either case. The comparison takes
// the same time wherever the digits differ; a proof of another length is refused at once.
bool verify(std::string_view key, std::string_view text, std::string_view proof);

// 32 secure random bytes in standard base64 (44 characters).
std::string createNonce();

// The authenticated texts. A certificate digest enters trimmed of white space and line
// breaks and lowercased; every other field enters as given, "|" included.
std::string studentHello(std::string_view nonce, std::string_view machine);
std::string studentHello(std::string_view nonce, std::string_view machine,
                         std::string_view certSha256);
std::string teacherWelcome(std::string_view nonce);
std::string discoveryRequest(std::string_view nonce);
std::string discoveryResponse(std::string_view nonce, std::string_view machine);

// The form a certificate digest takes inside every authenticated or signed text.
std::string normalizedCertificateDigest(std::string_view certSha256);

}  // namespace sonorvale::Security
