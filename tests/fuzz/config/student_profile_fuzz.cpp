// Reads arbitrary text as a student profile; the result is always within its limits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config/student_profile.hpp"
#include "core/support/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using sonorvale::StudentProfile;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto profile = StudentProfile::fromJsonText(text);
    if (sonorvale::Text::scalarCount(profile.StudentName) > StudentProfile::maxNameLength ||
        sonorvale::Text::scalarCount(profile.SeatNumber) > StudentProfile::maxSeatLength) {
        std::abort();
    }
    (void)StudentProfile::formatDisplayName(text, text, text);
    return 0;
}
