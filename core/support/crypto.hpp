#pragma once
// SHA-256, HMAC-SHA256, SHA-1 (only where a protocol fixes it), secure random bytes and
// random UUID text, all over OpenSSL.

#include <array>
#include <memory>
#include <string>

#include "core/support/bytes.hpp"

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace sonorvale::Crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView data);
std::string sha256Hex(ByteView data);

// Incremental SHA-256 for data that arrives in pieces (file chunks).
class Sha256Hasher {
  public:
    Sha256Hasher();
    void update(ByteView data);
    // Ends the computation; the hasher starts over afterwards.
    Sha256Digest finish();

  private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const;
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
};

Sha256Digest hmacSha256(ByteView key, ByteView data);

// SHA-1 is broken for signatures and proofs; it is here only because the WebSocket opening
// handshake defines its accept key with it.
using Sha1Digest = std::array<std::uint8_t, 20>;
Sha1Digest sha1(ByteView data);

// Bytes from the operating system's secure generator; aborts the program only if the
// generator itself is broken, since nothing secure can go on without it.
Bytes randomBytes(std::size_t count);

// A random (version 4) UUID in upper-case text, e.g. "6F9619FF-8B86-D011-B42D-00C04FC964FF".
std::string randomUuid();

}  // namespace sonorvale::Crypto
