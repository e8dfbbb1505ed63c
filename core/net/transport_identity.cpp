/*
 * Turns PKCS #12 bytes into a key, a certificate and a chain held by shared pointers, and works
 * out how long that certificate stays valid.
 */
#include "core/net/transport_identity.hpp"

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace sonorvale {

namespace {

// Frees the stack together with its elements.
void freeChain(STACK_OF(X509) * chain) {
    sk_X509_pop_free(chain, X509_free);
}

}  // namespace

std::optional<TransportIdentity> TransportIdentity::importP12(ByteView archive,
                                                              const std::string& passphrase) {
    const unsigned char* cursor = archive.data();
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> parsed(
        d2i_PKCS12(nullptr, &cursor, static_cast<long>(archive.size())), PKCS12_free);
    if (!parsed) return std::nullopt;

    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (PKCS12_parse(parsed.get(), passphrase.c_str(), &key, &certificate, &chain) != 1) {
        return std::nullopt;
    }
    TransportIdentity identity;
    // Ownership is taken before the check below, so an archive with only a key or only a
    // certificate still has its parts freed on the early return.
    identity.key_.reset(key, EVP_PKEY_free);
    identity.certificate_.reset(certificate, X509_free);
    identity.chain_.reset(chain, freeChain);
    if (!identity.key_ || !identity.certificate_) return std::nullopt;
    return identity;
}

std::optional<std::int64_t> TransportIdentity::secondsUntilExpiry() const {
    if (!certificate_) return std::nullopt;
    const ASN1_TIME* notAfter = X509_get0_notAfter(certificate_.get());
    int days = 0;
    int seconds = 0;
    if (!notAfter || ASN1_TIME_diff(&days, &seconds, nullptr, notAfter) != 1) return std::nullopt;
    // Both parts carry the same sign: 1 day and 3,600 s give 90,000, while a certificate expired
    // an hour ago gives 0 and -3,600.
    return std::int64_t{days} * 86'400 + seconds;
}

}  // namespace sonorvale
