#include "student/screens/video_widget.hpp"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <cmath>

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

void VideoWidget::setPicture(AVFramePtr picture) {
    const QRect before = placement();
    picture_ = std::move(picture);
    const QRect after = placement();
    // The bars stay as they are unless the picture's shape changed.
    update(after == before && !after.isEmpty() ? after : rect());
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
    if (paintIntoBackingStore(painter, event->region(), target)) return;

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

bool VideoWidget::paintIntoBackingStore(QPainter& painter, const QRegion& region,
                                        const QRect& target) {
    if (!QRegion(target).subtracted(region).isEmpty()) return false;  // a part is to stay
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
    auto* pixels = const_cast<std::uint8_t*>(image->constBits()) +
                   static_cast<qsizetype>(area.y()) * image->bytesPerLine() +
                   static_cast<qsizetype>(area.x()) * 4;
    return converter_.convertInto(*picture_,
                                  {pixels, static_cast<int>(image->bytesPerLine()), area.size()});
}

void VideoWidget::conversionFailed() {
    if (onConversionFailed) onConversionFailed("解码后的画面无法转换为可显示的格式");
}

}  // namespace sonorvale::student
