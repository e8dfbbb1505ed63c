#pragma once
// A full-size release manifest, every optional field filled and both signatures made with
// the given key, as the update target and pushed update offers carry it.

#include <string>

#include "core/protocol/teacher_signing_key.hpp"
#include "core/update/update_manifest.hpp"

namespace sonorvale::fuzzseeds {

UpdateManifest signedManifest(const TeacherKey::SigningKey& releaseKey, const std::string& version,
                              std::size_t notesRepeat);

// The manifest's JSON text with the key's public half as "FuzzReleaseKey".
std::string manifestTextWithKey(const TeacherKey::SigningKey& releaseKey,
                                const UpdateManifest& manifest);

}  // namespace sonorvale::fuzzseeds
