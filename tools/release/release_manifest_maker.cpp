#include "tools/release/release_manifest_maker.hpp"

#include <fstream>
#include <vector>

#include "core/support/crypto.hpp"
#include "core/support/hex.hpp"
#include "core/update/release_signature.hpp"
#include "core/update/update_checker.hpp"
#include "core/update/update_client.hpp"

namespace sonorvale::ReleaseManifestMaker {

Expected<FileDigest> digestOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return userError("cannot read " + file.string());
    Crypto::Sha256Hasher hasher;
    std::vector<char> buffer(1 << 16);
    FileDigest digest;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto count = in.gcount();
        if (count <= 0) break;
        hasher.update(ByteView(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                               static_cast<std::size_t>(count)));
        digest.size += count;
    }
    if (in.bad()) return userError("cannot read " + file.string());
    const auto sum = hasher.finish();
    digest.sha256 = Hex::encode(ByteView(sum.data(), sum.size()));
    return digest;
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
    ReleaseSignature::sign(manifest, releaseKey);
    if (manifest.Signature.empty() || manifest.SignatureV2->empty()) {
        return userError("signing failed");
    }

    // What a student would say about it, with any running version.
    const std::string text = textOf(manifest);
    auto checked = UpdateChecker::verifyAndCompare(asBytes(text), releaseKey.publicKeyBase64(),
                                                   "0.0.0", "macos");
    if (!checked) return std::unexpected(checked.error());
    return manifest;
}

}  // namespace sonorvale::ReleaseManifestMaker
