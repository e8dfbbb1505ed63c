// Feeds arbitrary offered file names to the name cleaning and the offer check. A cleaned
// name must stay a single, visible path component, and cleaning it again must keep it so.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/config/file_transfer_validator.hpp"

namespace {

bool isSafeComponent(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
           !name.starts_with('.');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonorvale;
    std::string name(reinterpret_cast<const char*>(data), size);
    std::string cleaned = FileTransferValidator::sanitizeFileName(name);
    if (!isSafeComponent(cleaned)) __builtin_trap();
    if (!isSafeComponent(FileTransferValidator::sanitizeFileName(cleaned))) __builtin_trap();
    FileTransferValidator::isImageFileName(name);
    FileOfferMessage offer{"fuzz-transfer", name, 1024, std::string(64, 'a')};
    auto accepted = FileTransferValidator::validateOffer(offer, size % 2 == 1);
    if (accepted && *accepted != cleaned) __builtin_trap();
    return 0;
}
