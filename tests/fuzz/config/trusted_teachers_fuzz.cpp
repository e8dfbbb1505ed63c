// Reads arbitrary text as a trusted-teachers file: at most 8 entries with canonical keys,
// distinct, each with a name of 1 to 24 characters.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "core/config/trusted_teachers.hpp"
#include "core/support/base64.hpp"
#include "core/support/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonorvale;
    auto entries = TrustedTeachers::parseEntries({reinterpret_cast<const char*>(data), size});
    if (entries.size() > TrustedTeachers::maxEntries) std::abort();
    std::set<std::string> keys;
    for (const auto& entry : entries) {
        auto decoded = Base64::decode(entry.Key);
        if (!decoded || Base64::encode(*decoded) != entry.Key) std::abort();
        if (!keys.insert(entry.Key).second) std::abort();
        auto length = Text::graphemeCount(entry.Name);
        if (length == 0 || length > TrustedTeachers::maxNameLength) std::abort();
    }
    return 0;
}
