/*
 * Lays out and grabs a widget, encodes the picture to PNG in memory and hands the finished bytes
 * to a single write, so a failed encoding returns before the target path is touched.
 */
#include "student/screens/window/snapshot.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QLayout>
#include <QPixmap>
#include <QWidget>
#include <string_view>

#include "core/support/files.hpp"

namespace sonorvale::student::Snapshot {

void write(QWidget& view, const QString& path) {
    view.ensurePolished();
    if (view.layout()) view.layout()->activate();
    // A size already set on the widget marks it WA_Resized and is kept.
    if (!view.testAttribute(Qt::WA_Resized)) view.adjustSize();
    QPixmap picture = view.grab();
    if (picture.isNull()) return;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) return;
    (void)Files::writeAtomically(
        path.toStdString(),
        std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
}

}  // namespace sonorvale::student::Snapshot
