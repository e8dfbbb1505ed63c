// Seeds for the update target: full-size manifests signed with the seed maker's release key,
// which they name in "FuzzReleaseKey" so the target can check them past the signatures.
#include "tests/fuzz/seed_maker/seed_folder.hpp"
#include "tests/fuzz/seed_maker/seed_sets.hpp"
#include "tests/fuzz/seed_maker/signed_manifest.hpp"

namespace sonorvale::fuzzseeds {

void writeUpdateSeeds(const Sources& sources) {
    const auto& key = sources.releaseKey;
    SeedFolder folder(sources.fuzzRoot, "update", "update_manifest_fuzz");
    folder.write("signed_full.json", manifestTextWithKey(key, signedManifest(key, "2.9.0", 3)));
    // Release notes of about 30 KiB: a long manifest that still fits the 64 KiB limit.
    folder.write("signed_long_notes.json",
                 manifestTextWithKey(key, signedManifest(key, "v3.0.0-beta2", 300)));
    folder.write("signed_older.json", manifestTextWithKey(key, signedManifest(key, "2.8.1", 1)));
    UpdateManifest withoutV2 = signedManifest(key, "2.10.x", 1);
    withoutV2.SignatureV2.reset();
    folder.write("signed_without_v2.json", manifestTextWithKey(key, withoutV2));
    folder.write("signed_compact.json", signedManifest(key, "2.9.1", 2).toJson().dump());
}

}  // namespace sonorvale::fuzzseeds
