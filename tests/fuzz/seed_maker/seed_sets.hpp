#pragma once
// The seed sets, one function per area of the fuzz tests. Each writes realistic inputs, long
// ones included (full-size records, signed manifests, long addresses and names, whole
// packets and frames), shaped the way its targets read their input.

#include <filesystem>
#include <string>
#include <vector>

#include "core/protocol/teacher_signing_key.hpp"
#include "core/support/bytes.hpp"

namespace sonorvale::fuzzseeds {

struct Sources {
    std::filesystem::path fuzzRoot;  // tests/fuzz in the source tree
    TeacherKey::SigningKey teacherKey;
    TeacherKey::SigningKey releaseKey;
    std::vector<std::string> otherTeacherKeys;  // public halves, base64, as many as may be trusted
    Bytes annexB;  // a short H.264 stream, Annex-B, one slice per picture, key frame first
};

void writeProtocolSeeds(const Sources& sources);
void writeUpdateSeeds(const Sources& sources);
void writeVideoSeeds(const Sources& sources);
void writeConnectionSeeds(const Sources& sources);
void writeConfigSeeds(const Sources& sources);
void writeTextFileSeeds(const Sources& sources);

}  // namespace sonorvale::fuzzseeds
