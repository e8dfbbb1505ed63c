// Compares the program's JSON reading with the library's own parser on arbitrary text: both
// agree on every text up to 64 levels deep, and a refusal of a text the library accepts is
// only ever for nesting deeper than 64. (The library takes a NUL byte for the end of the
// text; the depth check reads on, so it may also refuse for nesting after a NUL.)
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/json_fields.hpp"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// Levels of arrays and objects, without recursion: fuzzed texts may nest thousands deep.
std::size_t depthOf(const sonorvale::Json& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const sonorvale::Json*, std::size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        auto [value, above] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, above + 1);
        for (const auto& child : *value) pending.emplace_back(&child, above + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ours = sonorvale::JsonFields::parse(text);
    auto library = sonorvale::Json::parse(text.begin(), text.end(), nullptr, false);
    if (library.is_discarded()) {
        require(!ours);
    } else if (ours) {
        require(*ours == library);
        require(depthOf(library) <= sonorvale::JsonFields::maxDepth);
    } else {
        require(depthOf(library) > sonorvale::JsonFields::maxDepth ||
                text.find('\0') != std::string_view::npos);
    }
    return 0;
}
