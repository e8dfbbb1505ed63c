/*
 * Stores a release key pair as two files in one folder and leaves the key handling itself to
 * `TeacherKey`. Creation goes from the private file to the public one, whose text is taken from
 * the key just made; loading touches the private file alone.
 */
#include "tools/release/release_key_folder.hpp"

#include "core/support/files.hpp"

namespace sonorvale::ReleaseKeyFolder {

Expected<TeacherKey::SigningKey> create(const std::filesystem::path& folder) {
    const auto privateKey = folder / privateKeyFile;
    std::error_code error;
    // A path that cannot be examined counts as taken, so creation goes ahead only when the file is
    // known to be absent.
    if (std::filesystem::exists(privateKey, error) || error) {
        return userError(privateKey.string() + " already exists; a release key is never replaced");
    }
    auto key = TeacherKey::loadOrCreate(privateKey);
    if (!key) return key;
    if (auto written =
            Files::writeAtomically(folder / publicKeyFile, key->publicKeyBase64() + "\n");
        !written) {
        return userError("cannot write " + (folder / publicKeyFile).string() + ": " +
                         written.error());
    }
    return key;
}

Expected<TeacherKey::SigningKey> load(const std::filesystem::path& folder) {
    return TeacherKey::load(folder / privateKeyFile);
}

}  // namespace sonorvale::ReleaseKeyFolder
