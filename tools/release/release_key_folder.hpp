#pragma once
// A publisher's release key pair in one folder: the private key as PKCS #8 DER readable by
// its owner alone, and the public key as one line of base64 DER SubjectPublicKeyInfo, the
// form rooms put into `ReleasePublicKey`.

#include <filesystem>
#include <string>

#include "core/protocol/teacher_signing_key.hpp"
#include "core/support/user_error.hpp"

namespace sonorvale::ReleaseKeyFolder {

inline constexpr const char* privateKeyFile = "release-key.der";
inline constexpr const char* publicKeyFile = "release-public-key.txt";

// Makes a new key pair in `folder` (created when missing). Refuses when the folder already
// holds a private key: a replaced release key would orphan every room configured with it.
Expected<TeacherKey::SigningKey> create(const std::filesystem::path& folder);

// The private key of `folder`; never makes one.
Expected<TeacherKey::SigningKey> load(const std::filesystem::path& folder);

}  // namespace sonorvale::ReleaseKeyFolder
