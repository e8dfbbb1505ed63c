/*
 * Fills an update manifest from a package's facts, signs a copy of it and takes the signatures
 * back from that copy, so the faults can spoil the signatures while the manifest's other fields
 * stay intact.
 */
#include "tools/teacher/release_manifest.hpp"

#include <algorithm>
#include <cctype>

#include "core/update/release_signature.hpp"

namespace sonorvale::ReleaseManifest {

UpdateManifest build(const TeacherKey::SigningKey& releaseKey, const Package& package) {
    std::string digest = package.sha256;
    if (package.uppercaseDigest) {
        // Changes only the hex letters: "ab12" becomes "AB12". It happens before the copy is
        // signed, so the signatures are made over the upper-case form.
        std::ranges::transform(digest, digest.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    UpdateManifest manifest;
    manifest.LatestVersion = package.version;
    manifest.PublishedAt = "2031-03-01";
    manifest.Notes = "开发教师端推送的测试更新 " + package.version;
    manifest.MacStudentZipSha256 = digest;
    manifest.MacStudentZipSize = package.size;

    // The bad-signature fault signs the same texts with one character of the notes changed.
    UpdateManifest signedCopy = manifest;
    if (package.badSignature) signedCopy.Notes += "!";
    ReleaseSignature::sign(signedCopy, releaseKey);
    manifest.Signature = signedCopy.Signature;
    if (!package.withoutSignatureV2) manifest.SignatureV2 = signedCopy.SignatureV2;
    return manifest;
}

}  // namespace sonorvale::ReleaseManifest
