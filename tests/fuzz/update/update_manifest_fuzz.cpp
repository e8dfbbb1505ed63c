// Feeds arbitrary bytes to the manifest verification the way a fetched or pushed manifest
// arrives; with the built-in key nothing may verify, and nothing may throw or crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/update/classroom_release_key.hpp"
#include "core/update/update_checker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonorvale;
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
    }
    return 0;
}
