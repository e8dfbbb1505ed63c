// Labels arbitrary text as a link and pushes its lines through the recent list; the list
// never grows beyond its limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/classroom_presets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace Presets = sonorvale::ClassroomPresets;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)Presets::shortUrlLabel(text);

    std::vector<std::string> recent;
    const auto builtIn = Presets::valuesOf(Presets::defaultUrls);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        (void)Presets::shortUrlLabel(line);
        recent = Presets::pushRecent(recent, line, builtIn);
        if (recent.size() > Presets::maxRecentItems) std::abort();
        start = end + 1;
    }
    return 0;
}
