/*
 * Recognises a bundle by comparing folder names on the executable's path; the disk is only
 * consulted for the /proc link.
 */
#include "core/config/bundle_location.hpp"

#include <system_error>

namespace sonorvale::BundleLocation {

std::optional<std::filesystem::path> bundleOf(const std::filesystem::path& executable) {
    // For /opt/A.app/Contents/MacOS/run the three steps up reach MacOS, Contents and A.app;
    // normalising first keeps "." parts from shifting them.
    auto macOS = executable.lexically_normal().parent_path();
    auto contents = macOS.parent_path();
    auto bundle = contents.parent_path();
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    if (bundle.extension() != ".app") return std::nullopt;
    return bundle;
}

std::optional<std::filesystem::path> currentBundle() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return bundleOf(executable);
}

}  // namespace sonorvale::BundleLocation
