// Reads the pretty host name out of arbitrary machine-info file contents.
#include <cstdint>
#include <string_view>

#include "core/support/machine_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sonorvale::MachineInfo::prettyHostname(
        std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
