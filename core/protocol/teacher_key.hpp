#pragma once
// Checks of a teacher's P-256 signing key: signature verification, the texts a teacher signs
// (welcome and commands), and two short renderings of a public key for people to compare.
// Keys travel as base64 DER SubjectPublicKeyInfo, signatures as base64 of raw r||s.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sonorvale::TeacherKey {

// True only for a valid ECDSA P-256 / SHA-256 signature over the UTF-8 message. The key may
// carry spaces or tabs around it; both texts must otherwise be strict base64; the signature
// must be the 64-byte raw form (DER signatures are refused).
bool verify(std::string_view publicKey, std::string_view message,
            std::optional<std::string_view> signature);

// "teacher3|nonce|studentNonce|machine|digest"; the digest trimmed and lowercased.
std::string welcomeMessage(std::string_view nonce, std::string_view studentNonce,
                           std::string_view machine, std::string_view certSha256);
// "teacher2|nonce|studentNonce|machine".
std::string welcomeMessage(std::string_view nonce, std::string_view studentNonce,
                           std::string_view machine);

// "command2|nonce|studentNonce|seq|name|L:mode|payload" when the payload is present and not
// empty (L = characters in the mode), else "command|nonce|studentNonce|seq|name|mode".
// An absent mode is written as empty text.
std::string commandMessage(std::string_view nonce, std::string_view studentNonce, std::int64_t seq,
                           std::string_view name, std::optional<std::string_view> mode,
                           std::optional<std::string_view> payload);

// First 8 bytes of the SHA-256 of the key's DER bytes as 16 uppercase hex digits, or "无效"
// when the text is not strict base64.
std::string fingerprint(std::string_view publicKey);

// The fingerprint's first 12 digits as "XXXX-XXXX-XXXX", or "无效".
std::string pairingCode(std::string_view publicKey);

}  // namespace sonorvale::TeacherKey
