#pragma once
// The style kit's drawing: palette colours for the current appearance, the scaled system
// font, the glass surface the cards stand on, and the brand badge.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <optional>

#include "core/ui/tolma.hpp"
#include "student/screens/style/tolma_symbols.hpp"

class QPainter;

namespace sonorvale::student::TolmaStyle {

QColor color(const Tolma::Rgb& rgb, qreal alpha = 1.0);
QColor color(const Tolma::DynamicColor& dynamic, bool dark, qreal alpha = 1.0);

// The desktop has no colour-scheme hint here, so a palette whose window colour is darker than
// its text colour counts as dark.
bool prefersDark(const QPalette& palette);

// The primary and secondary label colours.
QColor ink(const QPalette& palette);
QColor secondaryInk(const QPalette& palette);

// round(size × TolmaPrefs::scale()): the kit's sizes are logical pixels, as its layouts are.
int scaledSize(qreal size);
// The system font at the scaled pixel size, with the Chinese and colour-emoji faces as
// fallbacks so mixed texts render with one look.
QFont scaledSystemFont(qreal size, QFont::Weight weight = QFont::Normal);
// The same without the text-size factor.
QFont systemFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// The glass surface: a rounded card of `radius` filled with the window colour (slightly
// see-through when `translucent`, i.e. when a compositor blends it with what lies behind),
// the optional tint over it at 35 %, and a 0.6 px white inner line at 35 %.
void paintGlass(QPainter& painter, const QRectF& rect, qreal radius, const QPalette& palette,
                bool translucent, std::optional<QColor> tint = std::nullopt);

// The cards' text fields: rounded, softly bordered, with a blue border while focused.
QString textFieldStyleSheet(const QPalette& palette);
// A soft shadow below a rounded card, for windows with a transparent margin around the card.
void paintCardShadow(QPainter& painter, const QRectF& card, qreal radius, qreal spread);

// The brand badge: a rounded square (corner 0.27 × side) with the blueBright→blueDeep
// gradient, a white inner edge fading downwards and the symbol in white.
void paintBrandBadge(QPainter& painter, const QRectF& square, TolmaSymbol symbol);

}  // namespace sonorvale::student::TolmaStyle
