/*
 * Decodes a picture file with QImageReader and applies the pixel limit twice, to the size in the
 * header and to the decoded image.
 */
#include "student/screens/reference/reference_image_loader.hpp"

#include <QImageReader>

#include "student/platform/log_categories.hpp"

namespace sonorvale::student::ReferenceImageLoader {
namespace {

bool withinLimit(QSize size) {
    // Widened before multiplying: 50,000 × 50,000 is 2.5 billion, which overflows a 32-bit int.
    return static_cast<qint64>(size.width()) * size.height() <= maxPixels;
}

}  // namespace

std::expected<QImage, ImageLoadFailure> load(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    // Turning a photo can swap width and height, but not their product, so both checks agree.
    reader.setAutoTransform(true);
    // The size from the header, when the format tells it without decoding.
    const QSize declared = reader.size();
    if (declared.isValid() && !withinLimit(declared)) {
        qCInfo(lcScreens).nospace() << "reference picture refused: " << declared.width() << "x"
                                    << declared.height() << " pixels";
        return std::unexpected(ImageLoadFailure::tooLarge);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        qCInfo(lcScreens) << "reference picture not readable:" << reader.errorString();
        return std::unexpected(ImageLoadFailure::unreadable);
    }
    // Catches pictures whose header gave no size.
    if (!withinLimit(image.size())) return std::unexpected(ImageLoadFailure::tooLarge);
    return image;
}

}  // namespace sonorvale::student::ReferenceImageLoader
