/*
 * Checks typed text against a configured value by comparing SHA-256 digests in both supported
 * forms. `matches` asks `isDigest` which form it has: a prefixed value is compared as hex with the
 * output of `hash`, any other value is digested first and compared as raw bytes. No state is kept
 * between calls.
 */
#include "core/config/unlock_password.hpp"

#include <openssl/crypto.h>

#include "core/support/bytes.hpp"
#include "core/support/crypto.hpp"
#include "core/support/hex.hpp"
#include "core/support/text.hpp"

namespace sonorvale::UnlockPassword {
namespace {

constexpr std::string_view digestPrefix = "sha256:";

Crypto::Sha256Digest digestOf(std::string_view text) {
    return Crypto::sha256(asBytes(text));
}

// Looks at all `size` bytes wherever the first difference is. Both buffers must hold that many, so
// callers settle the lengths first.
bool sameBytes(const void* a, const void* b, std::size_t size) {
    return CRYPTO_memcmp(a, b, size) == 0;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool isDigest(std::string_view configured) {
    return configured.size() >= digestPrefix.size() &&
           Text::asciiLowercased(configured.substr(0, digestPrefix.size())) == digestPrefix;
}

bool matches(std::string_view input, std::string_view configured) {
    if (isDigest(configured)) {
        const std::string expected =
            Text::asciiLowercased(trimmed(configured.substr(digestPrefix.size())));
        const std::string actual = hash(input).substr(digestPrefix.size());
        // The length check must come first, since a configured digest may be shorter than the 64
        // hex digits of `actual`. A bare "sha256:" leaves an empty digest and so matches no input.
        return expected.size() == actual.size() &&
               sameBytes(expected.data(), actual.data(), actual.size());
    }
    // Comparing the digests keeps the time independent of where, and whether in length,
    // the typed text differs from the password.
    const auto typed = digestOf(input);
    const auto wanted = digestOf(configured);
    return sameBytes(typed.data(), wanted.data(), typed.size());
}

std::string hash(std::string_view password) {
    const auto digest = digestOf(password);
    return std::string(digestPrefix) + Hex::encode(ByteView(digest.data(), digest.size()));
}

}  // namespace sonorvale::UnlockPassword
