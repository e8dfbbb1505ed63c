/*
 * Builds the texts that prove knowledge of the shared key, signs them and checks proofs. The
 * checking side must rebuild the identical text from its own nonce and fields, because verify
 * recomputes the proof and compares.
 */
#include "core/protocol/security.hpp"

#include <openssl/crypto.h>

#include "core/protocol/auth_text.hpp"
#include "core/support/base64.hpp"
#include "core/support/crypto.hpp"
#include "core/support/hex.hpp"
#include "core/support/text.hpp"

namespace sonorvale::Security {

namespace {

// SHA-256 yields 32 bytes, written as two hex digits each.
constexpr std::size_t proofLength = 64;

}  // namespace

std::string sign(std::string_view key, std::string_view text) {
    return Hex::encode(Crypto::hmacSha256(asBytes(key), asBytes(text)));
}

bool verify(std::string_view key, std::string_view text, std::string_view proof) {
    // CRYPTO_memcmp below reads 64 bytes from both strings, so a shorter proof must not get that
    // far.
    if (proof.size() != proofLength) return false;
    const std::string given = Text::asciiLowercased(proof);
    const std::string expected = sign(key, text);
    return CRYPTO_memcmp(given.data(), expected.data(), proofLength) == 0;
}

std::string createNonce() {
    return Base64::encode(Crypto::randomBytes(32));
}

std::string normalizedCertificateDigest(std::string_view certSha256) {
    return Text::asciiLowercased(Text::trimWhitespaceAndNewlines(certSha256));
}

std::string studentHello(std::string_view nonce, std::string_view machine) {
    return AuthText::join("student", {nonce, machine});
}

std::string studentHello(std::string_view nonce, std::string_view machine,
                         std::string_view certSha256) {
    // The different prefix keeps this text apart from the two-field form. A digest given as "
    // AB12" enters as "ab12", so both sides agree however they format it.
    return AuthText::join("student3", {nonce, machine, normalizedCertificateDigest(certSha256)});
}

std::string teacherWelcome(std::string_view nonce) {
    return AuthText::join("teacher", {nonce});
}

std::string discoveryRequest(std::string_view nonce) {
    return AuthText::join("discover", {nonce});
}

std::string discoveryResponse(std::string_view nonce, std::string_view machine) {
    return AuthText::join("response", {nonce, machine});
}

}  // namespace sonorvale::Security
