#pragma once
// The few symbols the cards show: taken from the desktop's icon theme when it has a fitting
// icon, otherwise drawn here in the requested colour so every desktop shows the same shapes.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace sonorvale::student {

enum class TolmaSymbol { bell, zoomIn, zoomOut, folder, personShield };

namespace TolmaSymbols {

enum class Source { themeOrDrawn, drawn };

// The freedesktop icon name that stands for the symbol.
QString themeName(TolmaSymbol symbol);

// Paints the symbol into `rect` (kept square, centred).
void paint(QPainter& painter, TolmaSymbol symbol, const QRectF& rect, const QColor& color,
           Source source = Source::themeOrDrawn);

}  // namespace TolmaSymbols
}  // namespace sonorvale::student
