// Reads arbitrary text as the card settings file; every setting reads as one of its values.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/support/text.hpp"
#include "core/ui/tolma_prefs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using sonorvale::TolmaPrefs;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto prefs = TolmaPrefs::fromJsonText("/nonexistent/tolma-prefs.json", text);
    if (!TolmaPrefs::appearanceFromRaw(TolmaPrefs::rawValue(prefs.appearance())) ||
        TolmaPrefs::scale() != TolmaPrefs::factor(prefs.textSize()) || prefs.lastUrl().empty() ||
        prefs.lastRemind().empty() ||
        sonorvale::Text::trimWhitespaceAndNewlines(prefs.lastRemind()) != prefs.lastRemind()) {
        std::abort();
    }
    return 0;
}
