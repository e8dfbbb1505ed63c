#pragma once
// A P-256 key made for one test, to sign manifests the way the publisher does (raw r‖s in
// base64) and, to show what is refused, in DER form.

#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace sonorvale::testing {

class TestReleaseKey {
  public:
    TestReleaseKey();
    // Base64 of the DER SubjectPublicKeyInfo.
    std::string publicKeyBase64() const;
    // Base64 of the 64-byte raw signature.
    std::string sign(std::string_view message) const;
    // Base64 of the DER-encoded signature over the same text.
    std::string signDer(std::string_view message) const;

  private:
    struct Free {
        void operator()(EVP_PKEY* key) const;
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace sonorvale::testing
