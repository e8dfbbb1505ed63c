#pragma once
// Makes the signed update manifest of one release of the student program: the version, the
// download page, the notes, the archive's location, SHA-256 and size, and both release
// signatures. The result is checked the way a student checks it before it is handed out.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/protocol/teacher_signing_key.hpp"
#include "core/support/user_error.hpp"
#include "core/update/update_manifest.hpp"

namespace sonorvale::ReleaseManifestMaker {

struct Release {
    std::filesystem::path zip;  // the install-folder archive students download
    std::string version;
    std::string zipUrl;
    std::string downloadUrl;  // the page opened where the archive cannot be used
    std::string notes;
    std::string publishedAt;  // free text; the tool fills in today's date
};

// Refuses a version students cannot read, addresses they would refuse and an unreadable
// archive, with a message naming the problem.
Expected<UpdateManifest> make(const TeacherKey::SigningKey& releaseKey, const Release& release);

// The manifest as it is published (and signed-checked by `make`): indented JSON and a final
// line break.
std::string textOf(const UpdateManifest& manifest);

// SHA-256 (lowercase hex) and size of a file, read in pieces.
struct FileDigest {
    std::string sha256;
    std::int64_t size = 0;
};
Expected<FileDigest> digestOf(const std::filesystem::path& file);

}  // namespace sonorvale::ReleaseManifestMaker
