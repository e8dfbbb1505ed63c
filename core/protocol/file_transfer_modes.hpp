#pragma once
// The `Mode` of a "file_offer" command: what the student does with the received file.

#include <string_view>

namespace sonorvale::FileTransferModes {

// A class file, saved to the desktop class-files folder (also the mode when none is given).
inline constexpr std::string_view save = "save";
// An image shown in the reference viewer.
inline constexpr std::string_view referenceImage = "reference_image";
// A software update package, checked against its signed manifest.
inline constexpr std::string_view updateDelta = "update_delta";

}  // namespace sonorvale::FileTransferModes
