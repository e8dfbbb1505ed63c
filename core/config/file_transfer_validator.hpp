#pragma once
// Decides whether a file a teacher offers may be received (identifier, harmless name, class
// file type, size, digest) and where a received class file is stored on the desktop.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/protocol/session_messages.hpp"
#include "core/support/bytes.hpp"
#include "core/support/user_error.hpp"

namespace sonorvale::FileTransferValidator {

// 50 MB, as the refusal message calls it.
inline constexpr std::int64_t maxFileSize = 50LL * 1024 * 1024;

// Extensions in lower case with their leading dot.
inline constexpr std::array<std::string_view, 6> imageExtensions{".png",  ".jpg", ".jpeg",
                                                                 ".webp", ".gif", ".bmp"};
inline constexpr std::array<std::string_view, 27> allowedExtensions{
    // images
    ".png", ".jpg", ".jpeg", ".webp", ".gif", ".bmp",
    // drawings and documents
    ".svg", ".pdf", ".md", ".txt", ".csv", ".docx", ".pptx", ".xlsx", ".json",
    // programming and microcontroller files
    ".py", ".mpy", ".ino", ".c", ".cpp", ".h", ".xml", ".sb3", ".hex", ".bin", ".uf2",
    // archives
    ".zip"};

// The cleaned file name to store the offered file under, or the reason for refusal. An
// update delta must be a zip archive; a class file must have an allowed extension.
Expected<std::string> validateOffer(const FileOfferMessage& offer, bool isUpdateDelta);

// The last path component without control, format and path-special characters, surrounding
// blanks and leading dots, shortened to 120 characters keeping the extension (and to 240
// bytes, so the name and a " (n)" fit a Linux file name). May be empty.
std::string sanitizeFileName(std::string_view name);

// Whether the name's extension, in lower case, is one of `imageExtensions`.
bool isImageFileName(std::string_view name);

// A free location in <desktop>/课堂资料/<today, yyyy-MM-dd local time>, numbering the name
// " (n)" when taken. Creates the dated folder; nothing is created at the location itself.
// `baseDesktop` stands in for the desktop folder when given.
Expected<std::filesystem::path> allocateClassroomSavePath(
    std::string_view fileName, const std::optional<std::filesystem::path>& baseDesktop);

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256Hex(ByteView data);

// Lower-case hexadecimal SHA-256 of the file's contents, read in blocks of 256 KiB.
Expected<std::string> sha256Hex(const std::filesystem::path& ofFile);

}  // namespace sonorvale::FileTransferValidator
