/*
 * Makes a fresh P-256 key pair with OpenSSL and signs texts with it, so tests can check signatures
 * without a stored private key. The signature is first made in DER form, and the raw form is
 * derived from it.
 */
#include "tests/unit/update/test_release_key.hpp"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <vector>

#include "core/support/base64.hpp"

namespace sonorvale::testing {

void TestReleaseKey::Free::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

TestReleaseKey::TestReleaseKey() : key_(EVP_EC_gen("P-256")) {
    if (!key_) throw std::runtime_error("P-256 key generation failed");
}

std::string TestReleaseKey::publicKeyBase64() const {
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself, so it must be released with
    // OPENSSL_free once the text is encoded.
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(key_.get(), &der);
    std::string text = Base64::encode(ByteView(der, static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    return text;
}

std::string TestReleaseKey::signDer(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    std::size_t length = 0;
    EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get());
    // With no output buffer this call only reports the largest possible size. The second call sets
    // the true length, which may be smaller, so only that many bytes are encoded.
    EVP_DigestSign(context.get(), nullptr, &length, asBytes(message).data(), message.size());
    std::vector<unsigned char> signature(length);
    EVP_DigestSign(context.get(), signature.data(), &length, asBytes(message).data(),
                   message.size());
    return Base64::encode(ByteView(signature.data(), length));
}

std::string TestReleaseKey::sign(std::string_view message) const {
    auto der = Base64::decode(signDer(message)).value();
    // d2i_ECDSA_SIG moves the pointer it is given, so it gets a copy.
    const unsigned char* cursor = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> parsed(
        d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())), ECDSA_SIG_free);
    // DER integers vary in length, while the raw form needs r and s at exactly 32 bytes each,
    // padded with leading zeros.
    Bytes raw(64);
    BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), raw.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), raw.data() + 32, 32);
    return Base64::encode(raw);
}

}  // namespace sonorvale::testing
