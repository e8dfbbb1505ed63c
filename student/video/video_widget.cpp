#include "student/video/video_widget.hpp"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <cmath>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
}

namespace sonorvale::student {

namespace {

// Backing-store formats whose pixels are 0xAARRGGBB words, as the converter writes them with
// an opaque alpha (which is also a valid premultiplied colour).
bool takesRgb32(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

VideoWidget::VideoWidget(QWidget* parent) : QWidget(parent) {
    // Every pixel of a paint is painted: black bars plus the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoWidget::setPicture(AVFramePtr picture, std::optional<QRegion> changed) {
    const QRect before = placement();
    const bool hadPicture = std::exchange(picture_, std::move(picture)) != nullptr;
    const QRect after = placement();
    // The bars stay as they are unless the picture's shape changed.
    if (after != before || after.isEmpty()) {
        update();
    } else if (hadPicture && changed && repaintsOnlyChanges()) {
        update(changedOnScreen(*changed).translated(after.topLeft()));
    } else {
        update(after);
    }
}

bool VideoWidget::repaintsOnlyChanges() const {
    // Parts are converted straight into the backing store, which holds the whole placement.
    return picture_ && devicePixelRatioF() == 1.0 && rect().contains(placement());
}

QRegion VideoWidget::changedOnScreen(const QRegion& changed) const {
    if (showsPixelForPixel()) return changed;
    return PictureConverter::scaledRegion(*picture_, pixelPlacement(), changed);
}

bool VideoWidget::showsPixelForPixel() const {
    return picture_ && devicePixelRatioF() == 1.0 &&
           pixelPlacement() == QSize(picture_->width, picture_->height);
}

void VideoWidget::clearPicture() {
    picture_.reset();
    update();
}

QImage VideoWidget::picture() {
    if (!picture_) return {};
    return converter_.convert(*picture_, pixelPlacement());
}

void VideoWidget::setGravity(VideoGravity gravity) {
    if (gravity == gravity_) return;
    gravity_ = gravity;
    update();
}

QSize VideoWidget::pixelSize() const {
    const double ratio = devicePixelRatioF();
    return QSize(static_cast<int>(std::lround(width() * ratio)),
                 static_cast<int>(std::lround(height() * ratio)));
}

QRect VideoWidget::placement() const {
    if (!picture_) return {};
    return VideoGeometry::placement(PictureConverter::displaySize(*picture_), size(), gravity_);
}

QSize VideoWidget::pixelPlacement() const {
    if (!picture_) return {};
    return VideoGeometry::placement(PictureConverter::displaySize(*picture_), pixelSize(), gravity_)
        .size();
}

void VideoWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect target = placement();
    const QRegion bars = event->region().subtracted(QRegion(target));
    if (!bars.isEmpty()) {
        painter.setClipRegion(bars);
        painter.fillRect(rect(), Qt::black);
        painter.setClipping(false);
    }
    const QRegion shown = event->region().intersected(target);
    if (shown.isEmpty()) return;
    if (paintIntoBackingStore(painter, shown, target)) return;

    painter.setClipRegion(shown);
    const QImage image = converter_.convert(*picture_, pixelPlacement());
    if (image.isNull()) {
        painter.fillRect(target, Qt::black);
        conversionFailed();
        return;
    }
    // Converted to the device pixels it covers: drawn without scaling.
    painter.drawImage(QRectF(target), image);
}

bool VideoWidget::paintIntoBackingStore(QPainter& painter, const QRegion& shown,
                                        const QRect& target) {
    const bool whole = QRegion(target).subtracted(shown).isEmpty();
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) return false;
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) return false;
    auto* image = static_cast<QImage*>(device);
    if (!takesRgb32(image->format())) return false;
    // The widget's place in the window; any scaling (a high-DPI screen) takes the other way.
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate) return false;
    const QRect area = transform.mapRect(target);
    if (!image->rect().contains(area)) return false;

    // The painter works on this very memory; taking it through bits() could detach the image
    // from the buffer the painter fills.
    auto* const memory = const_cast<std::uint8_t*>(image->constBits());
    const auto bytesPerLine = static_cast<int>(image->bytesPerLine());
    const auto at = [&](QPoint corner) {
        return memory + static_cast<qsizetype>(corner.y()) * bytesPerLine +
               static_cast<qsizetype>(corner.x()) * 4;
    };
    if (whole) {
        return converter_.convertInto(*picture_, {at(area.topLeft()), bytesPerLine, area.size()});
    }
    for (const QRect& part : shown) {
        const QRect inPicture = part.translated(-target.topLeft());
        const QPoint corner = area.topLeft() + inPicture.topLeft();
        if (!converter_.convertScaledAreaInto(*picture_, area.size(), inPicture,
                                              {at(corner), bytesPerLine, inPicture.size()})) {
            return false;  // painted again, whole, from an image of the picture
        }
    }
    return true;
}

void VideoWidget::conversionFailed() {
    if (onConversionFailed) onConversionFailed("解码后的画面无法转换为可显示的格式");
}

}  // namespace sonorvale::student
