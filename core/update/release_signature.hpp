#pragma once
// Signs an update manifest with a release key: both signatures a student checks, the first
// over `signedPayload()` and the second over `signedPayloadV2()`. Used by the release tool
// and by the development teacher's pushed updates.

#include "core/protocol/teacher_signing_key.hpp"
#include "core/update/update_manifest.hpp"

namespace sonorvale::ReleaseSignature {

// Sets `Signature` and `SignatureV2` from the manifest's other fields as they are now; any
// later change of a signed field invalidates them.
void sign(UpdateManifest& manifest, const TeacherKey::SigningKey& releaseKey);

}  // namespace sonorvale::ReleaseSignature
