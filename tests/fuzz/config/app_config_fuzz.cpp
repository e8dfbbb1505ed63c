// Reads arbitrary text as a room configuration: reading, validation and writing back must
// never throw or crash, and a validated record must read back as itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config/app_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using sonorvale::AppConfig;
    auto config = AppConfig::fromJsonText({reinterpret_cast<const char*>(data), size});
    if (!config || !config->validate()) return 0;
    auto written = config->toJson().dump(2, ' ', false, sonorvale::Json::error_handler_t::replace);
    auto reread = AppConfig::fromJsonText(written);
    if (!reread || *reread != *config) std::abort();
    return 0;
}
