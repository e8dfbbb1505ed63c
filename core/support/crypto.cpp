/*
 * Wraps OpenSSL's digest, HMAC and random calls, returning digests as fixed-size arrays. The
 * one-shot functions take all their data at once, while the hasher keeps a context that its
 * constructor sets up, `update` feeds and `finish` reads. UUID text is made from random bytes
 * passed through the hex encoder.
 */
#include "core/support/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/support/hex.hpp"

namespace sonorvale::Crypto {

Sha256Digest sha256(ByteView data) {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string sha256Hex(ByteView data) {
    return Hex::encode(sha256(data));
}

// Defined here because the header only forward-declares the context type and does not include
// OpenSSL.
void Sha256Hasher::Free::operator()(EVP_MD_CTX* context) const {
    EVP_MD_CTX_free(context);
}

Sha256Hasher::Sha256Hasher() : context_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
}

void Sha256Hasher::update(ByteView data) {
    EVP_DigestUpdate(context_.get(), data.data(), data.size());
}

Sha256Digest Sha256Hasher::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
    // A finalised context takes no more data until it is initialised again; this lets the next
    // `update` begin a new digest.
    EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
    return digest;
}

Sha256Digest hmacSha256(ByteView key, ByteView data) {
    Sha256Digest mac{};
    unsigned int length = 0;
    // HMAC with an empty key still needs a non-null pointer.
    static const std::uint8_t emptyKey = 0;
    HMAC(EVP_sha256(), key.empty() ? &emptyKey : key.data(), static_cast<int>(key.size()),
         data.data(), data.size(), mac.data(), &length);
    return mac;
}

Sha1Digest sha1(ByteView data) {
    Sha1Digest digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr);
    return digest;
}

Bytes randomBytes(std::size_t count) {
    Bytes bytes(count);
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        std::fputs("sonorvale: the secure random generator failed\n", stderr);
        std::abort();
    }
    return bytes;
}

std::string randomUuid() {
    Bytes bytes = randomBytes(16);
    // The high half of byte 6 becomes the version: 0x9a turns into 0x4a, so the third group starts
    // with 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    // The top two bits of byte 8 become 10: 0xff turns into 0xbf, so the fourth group starts with
    // 8, 9, A or B.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string hex = Hex::encode(bytes);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The 32 digits are split 8-4-4-4-12.
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
           hex.substr(16, 4) + '-' + hex.substr(20);
}

}  // namespace sonorvale::Crypto
