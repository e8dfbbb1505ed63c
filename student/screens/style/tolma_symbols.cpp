/*
 * Paints a symbol from the desktop's icon theme or from the vector shapes defined here. paint()
 * fits a centred square into the target, tries the theme unless the caller asks for the drawing,
 * and otherwise maps a unit square onto the target and runs the shape code. Coordinates run from 0
 * to 1 with y downwards, and pen widths are fractions of the side as well. A new symbol needs a
 * case in both switches, one for its theme name and one for its drawing.
 */
#include "student/screens/style/tolma_symbols.hpp"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>

namespace sonorvale::student::TolmaSymbols {
namespace {

// The drawings use a unit square; `paint` maps it onto the target.
QPainterPath bellShape() {
    QPainterPath body;
    body.moveTo(0.24, 0.70);
    body.lineTo(0.24, 0.46);
    body.cubicTo(0.24, 0.28, 0.35, 0.17, 0.50, 0.17);
    body.cubicTo(0.65, 0.17, 0.76, 0.28, 0.76, 0.46);
    body.lineTo(0.76, 0.70);
    body.lineTo(0.87, 0.79);
    body.lineTo(0.13, 0.79);
    body.closeSubpath();
    body.addEllipse(QPointF(0.50, 0.13), 0.065, 0.065);
    QPainterPath clapper;
    clapper.moveTo(0.40, 0.83);
    // The arc starts at 180 degrees, which is the point (0.40, 0.83) already moved to, and sweeps
    // through the bottom to (0.60, 0.83). The half disc hangs 0.04 below the rim at 0.79, so the
    // two read as separate parts.
    clapper.arcTo(QRectF(0.40, 0.74, 0.20, 0.18), 180, 180);
    clapper.closeSubpath();
    return body.united(clapper);
}

// Both zoom symbols share the lens, the handle and the horizontal bar; `plus` adds the vertical
// one. Pen widths scale with the painter, so 0.10 is 2 pixels on a 20 pixel symbol.
void drawMagnifier(QPainter& painter, const QColor& color, bool plus) {
    QPen ring(color, 0.10, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0.42, 0.42), 0.29, 0.29);
    painter.setPen(QPen(color, 0.14, Qt::SolidLine, Qt::RoundCap));
    // The handle starts about 0.33 from the lens centre, inside the ring's stroke from 0.24 to
    // 0.34, so the two join without a gap.
    painter.drawLine(QPointF(0.65, 0.65), QPointF(0.87, 0.87));
    painter.setPen(QPen(color, 0.08, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0.30, 0.42), QPointF(0.54, 0.42));
    if (plus) painter.drawLine(QPointF(0.42, 0.30), QPointF(0.42, 0.54));
}

void drawFolder(QPainter& painter, const QColor& color) {
    QPainterPath outline;
    outline.moveTo(0.10, 0.30);
    outline.lineTo(0.10, 0.24);
    outline.quadTo(0.10, 0.19, 0.15, 0.19);
    outline.lineTo(0.38, 0.19);
    outline.lineTo(0.46, 0.28);
    outline.lineTo(0.85, 0.28);
    outline.quadTo(0.90, 0.28, 0.90, 0.33);
    outline.lineTo(0.90, 0.78);
    outline.quadTo(0.90, 0.83, 0.85, 0.83);
    outline.lineTo(0.15, 0.83);
    outline.quadTo(0.10, 0.83, 0.10, 0.78);
    outline.closeSubpath();
    painter.setPen(QPen(color, 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    // Reuses the outline's pen and ends on its left and right sides, so the line merges into them.
    painter.drawLine(QPointF(0.10, 0.40), QPointF(0.90, 0.40));
}

// A person with a shield carrying a check mark at the lower right: a trusted party.
void drawPersonShield(QPainter& painter, const QColor& color) {
    QPainterPath shield;
    shield.moveTo(0.72, 0.46);
    shield.lineTo(0.94, 0.54);
    shield.lineTo(0.94, 0.70);
    shield.cubicTo(0.94, 0.83, 0.84, 0.91, 0.72, 0.96);
    shield.cubicTo(0.60, 0.91, 0.50, 0.83, 0.50, 0.70);
    shield.lineTo(0.50, 0.54);
    shield.closeSubpath();
    // The person, with room cut out around the shield so the two read apart.
    QPainterPath person;
    person.addEllipse(QPointF(0.38, 0.27), 0.17, 0.17);
    QPainterPath body;
    body.moveTo(0.06, 0.90);
    body.cubicTo(0.06, 0.66, 0.20, 0.53, 0.38, 0.53);
    body.cubicTo(0.50, 0.53, 0.60, 0.58, 0.66, 0.66);
    body.lineTo(0.66, 0.90);
    body.closeSubpath();
    person = person.united(body);
    QPainterPathStroker gap;
    gap.setWidth(0.10);
    gap.setJoinStyle(Qt::RoundJoin);
    // The stroke of width 0.10 reaches 0.05 beyond the shield's outline, which is the visible gap.
    // Uniting it with the shield removes the inside as well. This has to happen before the check
    // is cut out, or the person's body would show through the check.
    person = person.subtracted(gap.createStroke(shield).united(shield));
    // The check is cut out of the shield, so it shows whatever the symbol stands on.
    QPainterPath check;
    check.moveTo(0.62, 0.70);
    check.lineTo(0.70, 0.78);
    check.lineTo(0.83, 0.62);
    QPainterPathStroker tick;
    tick.setWidth(0.065);
    tick.setCapStyle(Qt::RoundCap);
    tick.setJoinStyle(Qt::RoundJoin);
    shield = shield.subtracted(tick.createStroke(check));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(person.united(shield));
}

}  // namespace

QString themeName(TolmaSymbol symbol) {
    switch (symbol) {
        case TolmaSymbol::bell:
            return QStringLiteral("preferences-system-notifications");
        case TolmaSymbol::zoomIn:
            return QStringLiteral("zoom-in");
        case TolmaSymbol::zoomOut:
            return QStringLiteral("zoom-out");
        case TolmaSymbol::folder:
            return QStringLiteral("folder-open");
        case TolmaSymbol::personShield:
            return QStringLiteral("security-high");
    }
    // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new symbol has no name.
    return {};
}

void paint(QPainter& painter, TolmaSymbol symbol, const QRectF& rect, const QColor& color,
           Source source) {
    const qreal side = std::min(rect.width(), rect.height());
    // A target of 40 × 20 at the origin gives a side of 20 and a square starting at (10, 0).
    const QRectF square(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    if (source == Source::themeOrDrawn) {
        QString name = themeName(symbol);
        // Asked first because fromTheme() returns an empty icon for an unknown name, which would
        // paint nothing. A theme icon keeps its own colours and `color` has no effect on it.
        if (QIcon::hasThemeIcon(name)) {
            QIcon::fromTheme(name).paint(&painter, square.toAlignedRect());
            return;
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The translation comes before the scaling, so the offset counts in the caller's units; the
    // other way round it would be multiplied by the side.
    painter.translate(square.topLeft());
    painter.scale(side, side);
    switch (symbol) {
        case TolmaSymbol::bell:
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPath(bellShape());
            break;
        case TolmaSymbol::zoomIn:
            drawMagnifier(painter, color, true);
            break;
        case TolmaSymbol::zoomOut:
            drawMagnifier(painter, color, false);
            break;
        case TolmaSymbol::folder:
            drawFolder(painter, color);
            break;
        case TolmaSymbol::personShield:
            drawPersonShield(painter, color);
            break;
    }
    painter.restore();
}

}  // namespace sonorvale::student::TolmaSymbols
