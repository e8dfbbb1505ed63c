// Feeds arbitrary bytes to the manifest verification the way a fetched or pushed manifest
// arrives; with the built-in key nothing may verify, and nothing may throw or crash. A
// manifest may also name the public half of the key it was signed with in "FuzzReleaseKey"
// (the product ignores unknown members; the seeds carry one): checked against that key it
// reaches the steps after the signatures, whose result must describe the manifest given.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/support/text.hpp"
#include "core/update/classroom_release_key.hpp"
#include "core/update/update_checker.hpp"

namespace {

using namespace sonorvale;

void checkWithOwnKey(ByteView bytes, const Json& object) {
    const auto key = object.find("FuzzReleaseKey");
    if (key == object.end() || !key->is_string()) return;
    const bool macos = !bytes.empty() && bytes.back() % 2 == 0;
    auto result = UpdateChecker::verifyAndCompare(bytes, key->get<std::string>(), "2.8.6",
                                                  macos ? "macos" : "windows");
    if (!result) return;
    auto manifest = UpdateManifest::fromJson(object);
    if (!manifest || result->manifest != *manifest || result->rawManifestJson != asText(bytes))
        std::abort();
    const std::string scheme = Text::asciiLowercased(result->downloadUrl.substr(0, 6));
    if (!result->downloadUrl.empty() && scheme != "https:") std::abort();
    if (result->hasUpdate != (UpdateChecker::parseVersion(manifest->LatestVersion) >
                              UpdateChecker::parseVersion("2.8.6"))) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)UpdateChecker::parseVersion(text);
    auto result = UpdateChecker::verifyAndCompare(
        ByteView(data, size), ClassroomReleaseKey::defaultPublicKey, "2.8.0", "macos");
    if (result) std::abort();  // no one holds the built-in key's private half
    auto object = JsonFields::parseObject(text);
    if (object) {
        auto manifest = UpdateManifest::fromJson(*object);
        if (manifest && UpdateManifest::fromJson(manifest->toJson()).value() != *manifest) {
            std::abort();
        }
        checkWithOwnKey(ByteView(data, size), *object);
    }
    return 0;
}
