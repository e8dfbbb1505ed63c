#pragma once
// A teacher machine's own long-lived P-256 signing key (the teacher side of the protocol; the
// student only verifies). Kept as a PKCS #8 DER file readable by its owner alone.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/support/user_error.hpp"

typedef struct evp_pkey_st EVP_PKEY;

namespace sonorvale::TeacherKey {

// Immutable once made; copies share the key. Safe to use from any thread.
class SigningKey {
  public:
    // The public key as base64 of its DER SubjectPublicKeyInfo (124 characters).
    const std::string& publicKeyBase64() const { return publicKeyBase64_; }
    std::string fingerprint() const;

    // Base64 of the raw 64-byte r||s ECDSA P-256 / SHA-256 signature over the UTF-8
    // message; empty text if signing fails.
    std::string sign(std::string_view message) const;

  private:
    friend Expected<SigningKey> loadOrCreate(const std::filesystem::path& path);
    friend Expected<SigningKey> load(const std::filesystem::path& path);
    explicit SigningKey(std::shared_ptr<EVP_PKEY> key);

    std::shared_ptr<EVP_PKEY> key_;
    std::string publicKeyBase64_;
};

// "Sonorvale/teacher-key.der" in the per-user application-support folder.
std::filesystem::path defaultPath();

// The key stored at `path`. When the file is missing or is not a P-256 PKCS #8 key, a new
// key is made and stored there (with intermediate folders, atomically, mode 0600): the
// teacher's identity then changes and paired students no longer trust it. Fails only when
// the new key cannot be stored.
Expected<SigningKey> loadOrCreate(const std::filesystem::path& path);

// The key stored at `path`; a missing or unreadable file fails and nothing is made (for keys
// that must not change silently, such as a release key).
Expected<SigningKey> load(const std::filesystem::path& path);

}  // namespace sonorvale::TeacherKey
