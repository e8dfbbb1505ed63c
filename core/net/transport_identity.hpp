#pragma once
// A TLS identity held in memory: a private key, its certificate and any chain certificates,
// as imported from a passphrase-protected PKCS #12 archive.

#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/support/bytes.hpp"

namespace sonorvale {

class TransportIdentity {
  public:
    // Nothing when the archive cannot be decrypted with `passphrase` or holds no key and
    // certificate.
    static std::optional<TransportIdentity> importP12(ByteView archive,
                                                      const std::string& passphrase);

    EVP_PKEY* privateKey() const { return key_.get(); }
    X509* certificate() const { return certificate_.get(); }
    STACK_OF(X509) * chain() const { return chain_.get(); }

    // Validity left on the certificate, negative once it has expired; nothing when the
    // certificate's not-after time cannot be read.
    std::optional<std::int64_t> secondsUntilExpiry() const;

  private:
    // Shared so that copies of an identity hand the same immutable objects to TLS contexts.
    std::shared_ptr<EVP_PKEY> key_;
    std::shared_ptr<X509> certificate_;
    std::shared_ptr<STACK_OF(X509)> chain_;
};

}  // namespace sonorvale
