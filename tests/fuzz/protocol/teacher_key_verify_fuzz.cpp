// Verifies arbitrary keys and signatures as they arrive from a teacher: the input is split
// into a public key, a signature and a message at its first two NUL bytes.
#include <cstdint>
#include <string_view>

#include "core/protocol/teacher_key.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonorvale;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\0');
    const std::string_view key = input.substr(0, first);
    std::string_view rest = first == std::string_view::npos ? "" : input.substr(first + 1);
    const std::size_t second = rest.find('\0');
    const std::string_view signature = rest.substr(0, second);
    const std::string_view message =
        second == std::string_view::npos ? "" : rest.substr(second + 1);
    TeacherKey::verify(key, message, signature);
    TeacherKey::pairingCode(key);
    return 0;
}
