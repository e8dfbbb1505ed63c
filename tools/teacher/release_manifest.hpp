#pragma once
// The update manifest the development teacher sends with a pushed package: it names the
// package's digest and size and carries both release signatures made with the teacher's
// release key, so a student configured with that key accepts it.

#include <cstdint>
#include <string>

#include "core/protocol/teacher_signing_key.hpp"
#include "core/update/update_manifest.hpp"

namespace sonorvale::ReleaseManifest {

struct Package {
    std::string version{};
    std::string sha256{};  // lowercase hex
    std::int64_t size = 0;
    bool uppercaseDigest = false;
    bool withoutSignatureV2 = false;
    bool badSignature = false;  // both signatures over texts other than the manifest's
};

UpdateManifest build(const TeacherKey::SigningKey& releaseKey, const Package& package);

}  // namespace sonorvale::ReleaseManifest
