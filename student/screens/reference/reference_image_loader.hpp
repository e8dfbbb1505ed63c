#pragma once
// Reads a received reference picture for the viewer. Camera photos are turned upright from
// their orientation tag; pictures over 100 megapixels are refused before decoding, since a
// small compressed file can expand to gigabytes.

#include <QImage>
#include <expected>
#include <filesystem>

namespace sonorvale::student {

enum class ImageLoadFailure { unreadable, tooLarge };

namespace ReferenceImageLoader {

inline constexpr qint64 maxPixels = 100'000'000;

std::expected<QImage, ImageLoadFailure> load(const std::filesystem::path& file);

}  // namespace ReferenceImageLoader
}  // namespace sonorvale::student
