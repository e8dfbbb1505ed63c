/*
 * Translates between OpenSSL's objects and the byte forms used for teacher keys and signatures.
 * Signatures pass through an ECDSA_SIG in both directions, because raw r||s has fixed width while
 * DER integers vary in length. Failures come back as null or nullopt, with the OpenSSL objects
 * already released.
 */
#include "core/protocol/teacher_key_der.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <array>
#include <cstring>

namespace sonorvale::TeacherKeyDer {

namespace {

constexpr std::size_t coordinateSize = 32;

struct FreeSignature {
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
using SignaturePointer = std::unique_ptr<ECDSA_SIG, FreeSignature>;

}  // namespace

bool isP256(EVP_PKEY* key) {
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
    std::array<char, 64> group{};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group.data(), group.size(),
                                       &length) != 1) {
        return false;
    }
    return std::strcmp(group.data(), SN_X9_62_prime256v1) == 0;
}

KeyPointer parsePublicKey(ByteView der) {
    const unsigned char* cursor = der.data();
    KeyPointer key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    // The parser moves the cursor past what it consumed, so a cursor short of the end means
    // trailing bytes.
    if (!key || cursor != der.data() + der.size() || !isP256(key.get())) return nullptr;
    return key;
}

std::optional<Bytes> rawSignatureToDer(ByteView raw) {
    if (raw.size() != 2 * coordinateSize) return std::nullopt;
    SignaturePointer signature(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(raw.data(), coordinateSize, nullptr);
    BIGNUM* s = BN_bin2bn(raw.data() + coordinateSize, coordinateSize, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds; on every failure path they
    // are still ours to free, and BN_free accepts null.
    if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return std::nullopt;
    }
    const int length = i2d_ECDSA_SIG(signature.get(), nullptr);
    if (length <= 0) return std::nullopt;
    Bytes der(static_cast<std::size_t>(length));
    // The first call only measured. This one advances the pointer it is given, hence the separate
    // variable.
    unsigned char* out = der.data();
    i2d_ECDSA_SIG(signature.get(), &out);
    return der;
}

std::optional<Bytes> derSignatureToRaw(ByteView der) {
    const unsigned char* cursor = der.data();
    SignaturePointer signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
    if (!signature) return std::nullopt;
    const BIGNUM* r = ECDSA_SIG_get0_r(signature.get());
    const BIGNUM* s = ECDSA_SIG_get0_s(signature.get());
    Bytes raw(2 * coordinateSize);
    // Pads with leading zeros to 32 bytes, since DER drops them: a 31-byte r still fills its half
    // and s stays at offset 32. A value that needs more gives -1.
    if (BN_bn2binpad(r, raw.data(), coordinateSize) < 0 ||
        BN_bn2binpad(s, raw.data() + coordinateSize, coordinateSize) < 0) {
        return std::nullopt;
    }
    return raw;
}

}  // namespace sonorvale::TeacherKeyDer
