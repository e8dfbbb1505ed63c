/*
 * Turns a release description and a private key into a signed manifest, stopping at the first
 * problem. Version and address are checked before the archive is hashed, so a mistyped setting
 * fails without reading a large file. The digest then goes into the manifest, which is signed and
 * finally read back through the update checker.
 */
#include "tools/release/release_manifest_maker.hpp"

#include "core/config/file_transfer_validator.hpp"
#include "core/update/release_signature.hpp"
#include "core/update/update_checker.hpp"
#include "core/update/update_client.hpp"

namespace sonorvale::ReleaseManifestMaker {

Expected<FileDigest> digestOf(const std::filesystem::path& file) {
    auto sha256 = FileTransferValidator::sha256Hex(file);
    if (!sha256) return std::unexpected(sha256.error());
    std::error_code error;
    // The `error_code` overload reports failure as a message instead of throwing.
    const auto size = std::filesystem::file_size(file, error);
    if (error) return userError("cannot read " + file.string() + ": " + error.message());
    return FileDigest{.sha256 = std::move(*sha256), .size = static_cast<std::int64_t>(size)};
}

std::string textOf(const UpdateManifest& manifest) {
    return manifest.toJson().dump(2) + "\n";
}

Expected<UpdateManifest> make(const TeacherKey::SigningKey& releaseKey, const Release& release) {
    if (!UpdateChecker::parseVersion(release.version)) {
        return userError("version \"" + release.version + "\" is not of the form 2.9.0");
    }
    if (UpdateClient::classify(release.zipUrl) != UpdateClient::Address::usable) {
        return userError("--zip-url must be an https address");
    }
    auto digest = digestOf(release.zip);
    if (!digest) return std::unexpected(digest.error());

    UpdateManifest manifest;
    manifest.LatestVersion = release.version;
    manifest.PublishedAt = release.publishedAt;
    manifest.MacUrl = release.downloadUrl;
    manifest.Notes = release.notes;
    manifest.MacStudentZipUrl = release.zipUrl;
    manifest.MacStudentZipSha256 = digest->sha256;
    manifest.MacStudentZipSize = digest->size;
    // Signing has to follow the last field assignment: a signed field changed afterwards would no
    // longer match its signature.
    ReleaseSignature::sign(manifest, releaseKey);
    // `sign` returns nothing that is looked at here; an empty signature is the sign of failure.
    if (manifest.Signature.empty() || manifest.SignatureV2->empty()) {
        return userError("signing failed");
    }

    // What a student would say about it, with any running version.
    const std::string text = textOf(manifest);
    // Checking the serialized text rather than the struct covers the JSON form too. Just the error
    // matters; the comparison with 0.0.0 is ignored.
    auto checked = UpdateChecker::verifyAndCompare(asBytes(text), releaseKey.publicKeyBase64(),
                                                   "0.0.0", "macos");
    if (!checked) return std::unexpected(checked.error());
    return manifest;
}

}  // namespace sonorvale::ReleaseManifestMaker
