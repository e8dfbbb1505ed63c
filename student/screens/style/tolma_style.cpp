/*
 * Supplies the kit's shared look: colours resolved from palettes, scaled fonts, and painted cards,
 * shadows, text fields and badges. The functions keep no state; light or dark follows from the
 * palette passed in, and the text size from TolmaPrefs::scale(). Those that paint save and restore
 * the painter, so the caller's pen, brush and hints survive. A card shadow is made of filled
 * shapes that also cover the card's area, so it has to be painted before the card.
 */
#include "student/screens/style/tolma_style.hpp"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "core/ui/tolma_prefs.hpp"

namespace sonorvale::student::TolmaStyle {

QColor color(const Tolma::Rgb& rgb, qreal alpha) {
    QColor result(rgb.red, rgb.green, rgb.blue);
    result.setAlphaF(static_cast<float>(alpha));
    return result;
}

QColor color(const Tolma::DynamicColor& dynamic, bool dark, qreal alpha) {
    return color(dynamic.resolved(dark), alpha);
}

bool prefersDark(const QPalette& palette) {
    // Window lightness 40 with text 230 is dark, 240 with 20 is light; equal values count as
    // light.
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

QColor ink(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondaryInk(const QPalette& palette) {
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(0.62f);
    return text;
}

int scaledSize(qreal size) {
    // A size of 13 at scale 1.25 is 16.25 and becomes 16.
    return static_cast<int>(std::lround(size * TolmaPrefs::scale()));
}

QFont systemFont(qreal pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setFamilies(
        {font.family(), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Color Emoji")});
    // Qt rejects pixel sizes of zero or less, so a size such as 0.3, which rounds to 0, is raised
    // to 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(weight);
    return font;
}

QFont scaledSystemFont(qreal size, QFont::Weight weight) {
    return systemFont(scaledSize(size), weight);
}

void paintGlass(QPainter& painter, const QRectF& rect, qreal radius, const QPalette& palette,
                bool translucent, std::optional<QColor> tint) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);

    QColor fill = palette.color(QPalette::Window);
    // A light card reads brighter than the desktop's grey window colour, as frosted glass
    // over a desktop does; a dark one keeps the window colour.
    if (!prefersDark(palette)) fill = fill.lighter(104);
    fill.setAlphaF(translucent ? 0.94f : 1.0f);
    painter.fillPath(shape, fill);
    if (tint) {
        QColor tinted = *tint;
        // The tint's own alpha still counts: a tint at 0.5 is laid on at 0.175.
        tinted.setAlphaF(0.35f * tint->alphaF());
        painter.fillPath(shape, tinted);
    }
    const qreal line = 0.6;
    QPainterPath inner;
    // Pulled in by half the line width, so the stroke stays inside the card. The radius shrinks by
    // the same 0.3, from 12 to 11.7 for example, and the corners stay concentric.
    inner.addRoundedRect(rect.adjusted(line / 2, line / 2, -line / 2, -line / 2), radius - line / 2,
                         radius - line / 2);
    painter.setPen(QPen(QColor(255, 255, 255, 89), line));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(inner);
    // A hairline in the text colour keeps the card's edge visible over a background of the
    // same brightness.
    QColor edge = ink(palette);
    edge.setAlphaF(prefersDark(palette) ? 0.22f : 0.10f);
    painter.setPen(QPen(edge, 1.0));
    // The brush is still off from the inner line; a filled rectangle here would cover the glass.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

void paintCardShadow(QPainter& painter, const QRectF& card, qreal radius, qreal spread) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int steps = static_cast<int>(spread);
    // Each ring is a full rounded rectangle, so the layers add up and the shadow darkens towards
    // the card. With a spread of 12 the alpha rises from 0 at step 12 to 8 at step 1. A spread
    // below 1 gives no steps and draws nothing.
    for (int step = steps; step > 0; --step) {
        qreal grow = step;
        qreal strength = 1.0 - static_cast<qreal>(step) / (steps + 1);
        painter.setBrush(QColor(0, 20, 50, static_cast<int>(std::lround(9 * strength * strength))));
        // The shadow is shifted down by 0.35 of the spread: with a spread of 20 the largest ring
        // reaches 13 above the card and 27 below it. The margin around the card needs that room,
        // or the shadow is cut.
        QRectF ring = card.adjusted(-grow, -grow + spread * 0.35, grow, grow + spread * 0.35);
        painter.drawRoundedRect(ring, radius + grow, radius + grow);
    }
    painter.restore();
}

QString textFieldStyleSheet(const QPalette& palette) {
    const bool dark = prefersDark(palette);
    const QColor fill = dark ? QColor(255, 255, 255, 20) : QColor(255, 255, 255, 200);
    const QColor border = dark ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 36);
    const QColor focus = color(Tolma::blue, dark);
    // On focus the border grows by 1 pixel and the padding shrinks by 1, so border plus padding
    // stays 6 vertically and 11 horizontally and the text does not move.
    return QStringLiteral(
               "QLineEdit { background: %1; border: 1px solid %2; border-radius: 9px;"
               " padding: 5px 10px; selection-background-color: %3; }"
               "QLineEdit:focus { border: 2px solid %3; padding: 4px 9px; }"
               "QLineEdit:disabled { color: %4; }")
        .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb), focus.name(),
             secondaryInk(palette).name(QColor::HexArgb));
}

void paintBrandBadge(QPainter& painter, const QRectF& square, TolmaSymbol symbol) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(square.width(), square.height());
    const QRectF badge(square.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    const qreal radius = 0.27 * side;

    QColor shadow = color(Tolma::blueDeep, 0.35);
    painter.setPen(Qt::NoPen);
    for (int step = 3; step > 0; --step) {
        // The alpha goes from about 0.06 at step 3 to 0.175 at step 1, so the faintest copy lies
        // lowest and the strongest closest to the badge.
        shadow.setAlphaF(0.35f / static_cast<float>(step * 2));
        painter.setBrush(shadow);
        painter.drawRoundedRect(badge.translated(0, side * 0.04 * step), radius, radius);
    }

    // The pen is still off from the shadow, so the gradient gets no outline of its own.
    QLinearGradient fill(badge.topLeft(), badge.bottomRight());
    fill.setColorAt(0, color(Tolma::blueBright));
    fill.setColorAt(1, color(Tolma::blueDeep));
    painter.setBrush(fill);
    painter.drawRoundedRect(badge, radius, radius);

    QLinearGradient edge(badge.topLeft(), badge.bottomLeft());
    edge.setColorAt(0, QColor(255, 255, 255, 140));
    edge.setColorAt(1, QColor(255, 255, 255, 13));
    // A side of 64 gives a line of 1.6; sides under 40 keep a full pixel so the edge stays
    // visible.
    const qreal line = std::max(1.0, side / 40);
    painter.setPen(QPen(QBrush(edge), line));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(badge.adjusted(line / 2, line / 2, -line / 2, -line / 2),
                            radius - line / 2, radius - line / 2);

    const qreal glyph = scaledSize(0.46 * side);
    // Drawn rather than taken from the theme, because a theme icon would ignore the white and
    // bring its own colours onto the gradient.
    TolmaSymbols::paint(
        painter, symbol,
        QRectF(badge.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)), Qt::white,
        TolmaSymbols::Source::drawn);
    painter.restore();
}

}  // namespace sonorvale::student::TolmaStyle
