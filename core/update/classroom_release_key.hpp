#pragma once
// The release public key built into the program: base64 of a DER P-256 SubjectPublicKeyInfo.
// Its private half was discarded at creation, so no manifest verifies until a room configures
// its own `ReleasePublicKey`.

#include <string_view>

namespace sonorvale::ClassroomReleaseKey {

inline constexpr std::string_view defaultPublicKey =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE9GDEhCch4lDumuAVNe2DnsAXELBu/vPaTSr1l7pD613jipNM5a/"
    "I2t5V7e1HkR8dGWTvhlrArDzk3YS6R6VPEg==";

}  // namespace sonorvale::ClassroomReleaseKey
