#pragma once
// The DER forms behind teacher keys, through OpenSSL: P-256 public keys as
// SubjectPublicKeyInfo, and signatures converted between raw r||s and ECDSA-Sig-Value.

#include <openssl/evp.h>

#include <memory>
#include <optional>

#include "core/support/bytes.hpp"

namespace sonorvale::TeacherKeyDer {

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, FreeKey>;

// A P-256 public key from exactly one DER SubjectPublicKeyInfo (no trailing bytes), or null.
KeyPointer parsePublicKey(ByteView der);

// True when the key is an EC key on P-256.
bool isP256(EVP_PKEY* key);

// 64 bytes of r||s (each 32 bytes big-endian) as DER, or nullopt for any other length.
std::optional<Bytes> rawSignatureToDer(ByteView raw);

// A DER ECDSA signature as 64 bytes of r||s, or nullopt when it does not parse or a value
// does not fit 32 bytes.
std::optional<Bytes> derSignatureToRaw(ByteView der);

}  // namespace sonorvale::TeacherKeyDer
