#include "core/config/file_transfer_validator.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "core/support/crypto.hpp"
#include "core/support/files.hpp"
#include "core/support/graphemes.hpp"
#include "core/support/hex.hpp"
#include "core/support/system_error_texts.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode_case.hpp"
#include "core/support/user_dirs.hpp"

namespace sonorvale::FileTransferValidator {

namespace {

constexpr std::size_t maxNameCharacters = 120;
// Linux file names are limited to 255 bytes, and 120 Chinese characters take 360 in UTF-8;
// the rest leaves room for the " (n)" a taken name gets when it is saved.
constexpr std::size_t maxNameBytes = 240;
constexpr std::size_t hashBlockSize = 256 * 1024;

bool isRemovedFromNames(UChar32 c) {
    constexpr std::string_view pathSpecial = "/\\:*?\"<>|";
    if (c < 0x80 && pathSpecial.find(static_cast<char>(c)) != std::string_view::npos) return true;
    auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// The text after the last "/", ignoring trailing ones.
std::string_view lastPathComponent(std::string_view path) {
    auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return {};
    path = path.substr(0, end + 1);
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The text after the last dot of the last path component; none when that dot begins or
// ends the component (".profile", "notes.").
std::string_view pathExtension(std::string_view name) {
    auto component = lastPathComponent(name);
    auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) return {};
    return component.substr(dot + 1);
}

// "." followed by the lower-cased extension; just "." for a name without one.
std::string dottedLowercaseExtension(std::string_view name) {
    return "." + UnicodeCase::lowercased(pathExtension(name));
}

std::string withoutRemovedCharacters(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        std::size_t start = offset;
        UChar32 c = 0;
        int32_t i = static_cast<int32_t>(offset);
        U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
        offset = static_cast<std::size_t>(i);
        if (c < 0) {
            kept.append("\xEF\xBF\xBD");  // a malformed byte becomes U+FFFD
        } else if (!isRemovedFromNames(c)) {
            kept.append(text.substr(start, offset - start));
        }
    }
    return kept;
}

// Keeps the extension and as much of the start of the name as the limits allow, always at
// least one character, so the result never begins with the extension's dot.
std::string shortenedKeepingExtension(const std::string& name) {
    std::string ext = "." + std::string(pathExtension(name));
    std::size_t extCharacters = Text::graphemeCount(ext);
    std::size_t nameCharacters = Text::graphemeCount(name);
    std::size_t remaining = nameCharacters > extCharacters ? nameCharacters - extCharacters : 0;
    std::size_t limit = maxNameCharacters > extCharacters ? maxNameCharacters - extCharacters : 0;
    std::size_t keep = std::max<std::size_t>(std::min(remaining, limit), 1);
    std::string stem = Graphemes::prefix(name, keep);
    if (stem.size() + ext.size() <= maxNameBytes) return stem + ext;
    // The longest stem of whole characters that fits the byte limit, searched by halving.
    std::size_t fits = 1;
    std::size_t tooLong = keep;
    while (tooLong - fits > 1) {
        std::size_t middle = fits + (tooLong - fits) / 2;
        if (Graphemes::prefix(name, middle).size() + ext.size() <= maxNameBytes) {
            fits = middle;
        } else {
            tooLong = middle;
        }
    }
    return Graphemes::prefix(name, fits) + ext;
}

bool isTransferIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool isValidTransferId(std::string_view id) {
    return id.size() >= 6 && id.size() <= 32 && std::ranges::all_of(id, isTransferIdCharacter);
}

bool isValidDigest(std::string_view digest) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(digest);
    return trimmed.size() == 64 && Hex::decode(trimmed).has_value();
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view extension) {
    return std::ranges::find(table, extension) != table.end();
}

std::string todayInLocalTime() {
    std::time_t now = std::time(nullptr);
    ::tzset();  // follow a time-zone change made while the program runs
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

bool isTaken(const std::filesystem::path& location) {
    std::error_code error;
    // A dangling symbolic link is taken too: nothing may be moved over it.
    return std::filesystem::exists(std::filesystem::symlink_status(location, error));
}

UserError readError(const std::filesystem::path& path, int error) {
    return {"无法读取文件 " + path.string() + "：" + SystemErrorTexts::forErrno(error)};
}

}  // namespace

std::string sanitizeFileName(std::string_view name) {
    std::string cleaned =
        Text::trimWhitespaceAndNewlines(withoutRemovedCharacters(lastPathComponent(name)));
    cleaned.erase(0, cleaned.find_first_not_of('.'));
    if (Text::graphemeCount(cleaned) <= maxNameCharacters && cleaned.size() <= maxNameBytes) {
        return cleaned;
    }
    return shortenedKeepingExtension(cleaned);
}

Expected<std::string> validateOffer(const FileOfferMessage& offer, bool isUpdateDelta) {
    if (!isValidTransferId(offer.TransferId)) return userError("文件传输标识无效。");
    std::string name = sanitizeFileName(offer.FileName);
    if (name.empty()) return userError("文件名无效。");
    std::string extension = dottedLowercaseExtension(name);
    if (isUpdateDelta) {
        if (extension != ".zip") return userError("增量更新包格式必须为 .zip。");
    } else if (!contains(allowedExtensions, extension)) {
        return userError("出于课堂安全保护，不允许下发 " + extension + " 格式文件。");
    }
    if (offer.Size < 1 || offer.Size > maxFileSize) {
        return userError("文件大小超出允许范围（最大 50 MB）。");
    }
    if (!isValidDigest(offer.Sha256)) return userError("文件 SHA-256 校验值格式无效。");
    return name;
}

bool isImageFileName(std::string_view name) {
    return contains(imageExtensions, dottedLowercaseExtension(name));
}

Expected<std::filesystem::path> allocateClassroomSavePath(
    std::string_view fileName, const std::optional<std::filesystem::path>& baseDesktop) {
    auto classroomFiles = baseDesktop ? *baseDesktop / "课堂资料" : UserDirs::classroomFiles();
    auto folder = classroomFiles / todayInLocalTime();
    if (auto created = Files::createDirectories(folder); !created) {
        return userError(created.error());
    }
    std::string name = sanitizeFileName(fileName);
    if (name.empty()) return userError("文件名无效。");
    std::string extension(pathExtension(name));
    std::string stem =
        extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    std::string dottedExtension = extension.empty() ? "" : "." + extension;

    auto location = folder / name;
    for (int n = 1; isTaken(location); ++n) {
        location = folder / (stem + " (" + std::to_string(n) + ")" + dottedExtension);
    }
    return location;
}

std::string sha256Hex(ByteView data) {
    return Crypto::sha256Hex(data);
}

Expected<std::string> sha256Hex(const std::filesystem::path& ofFile) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(ofFile.c_str(), "rb"),
                                                            std::fclose);
    if (!file) return std::unexpected(readError(ofFile, errno));
    Crypto::Sha256Hasher hasher;
    std::vector<std::uint8_t> block(hashBlockSize);
    for (;;) {
        std::size_t count = std::fread(block.data(), 1, block.size(), file.get());
        hasher.update(ByteView(block.data(), count));
        if (count < block.size()) break;
    }
    // A failed read must not pass for the digest of a shorter file.
    if (std::ferror(file.get())) return std::unexpected(readError(ofFile, errno));
    return Hex::encode(hasher.finish());
}

}  // namespace sonorvale::FileTransferValidator
