#pragma once
// The check of the room's unlock password, which ends a presentation lock at the student's
// keyboard. The configured value is the password itself or "sha256:" and its hex digest.

#include <string>
#include <string_view>

namespace sonorvale::UnlockPassword {

// True when `input` is the configured password. A configured "sha256:…" value (prefix in
// any letter case, digest in any letter case, spaces around the digest ignored) is compared
// with the digest of `input`; any other value must equal `input` exactly. The comparison
// takes the same time wherever the texts differ.
bool matches(std::string_view input, std::string_view configured);

// The configured value is the "sha256:…" form `matches` compares digests with.
bool isDigest(std::string_view configured);

// "sha256:" followed by the lower-case hex SHA-256 digest of the password's UTF-8 bytes.
std::string hash(std::string_view password);

}  // namespace sonorvale::UnlockPassword
