/*
 * Signs a manifest's two payload forms with the same key, overwriting whatever signatures it held
 * before.
 */
#include "core/update/release_signature.hpp"

namespace sonorvale::ReleaseSignature {

void sign(UpdateManifest& manifest, const TeacherKey::SigningKey& releaseKey) {
    manifest.Signature = releaseKey.sign(manifest.signedPayload());
    manifest.SignatureV2 = releaseKey.sign(manifest.signedPayloadV2());
}

}  // namespace sonorvale::ReleaseSignature
