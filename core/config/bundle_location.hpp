#pragma once
// Finds the application bundle the program runs from: an install laid out as
// "<name>.app/Contents/MacOS/<executable>", the same layout as the update archives.

#include <filesystem>
#include <optional>

namespace sonorvale::BundleLocation {

// The ".app" folder that holds `executable` as Contents/MacOS/<file>, or nullopt when the
// executable sits anywhere else (for example /usr/bin from a package).
std::optional<std::filesystem::path> bundleOf(const std::filesystem::path& executable);

// The bundle of the running executable (/proc/self/exe), or nullopt when not run from one.
std::optional<std::filesystem::path> currentBundle();

}  // namespace sonorvale::BundleLocation
