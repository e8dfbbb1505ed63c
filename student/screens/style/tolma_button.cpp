/*
 * Paints buttons with a text or a symbol, while QAbstractButton supplies the press and click
 * handling. The setters store the look and ask for a repaint or a new layout. paintEvent works out
 * the colours on each paint from the palette and the pressed, hovered, enabled and focused states,
 * then lays down the background, the focus ring and finally the symbol or text.
 */
#include "student/screens/style/tolma_button.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "student/screens/style/tolma_style.hpp"

namespace sonorvale::student {

TolmaButton::TolmaButton(Kind kind, const QString& text, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
    setText(text);
    setFont(TolmaStyle::scaledSystemFont(13, QFont::Medium));
    // Makes Qt repaint when the pointer enters or leaves; without it the hover fill would wait for
    // some other repaint.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

TolmaButton::TolmaButton(TolmaSymbol symbol, QSize size, qreal glyph, QWidget* parent)
    : QAbstractButton(parent),
      kind_(Kind::plain),
      symbol_(symbol),
      fixedSize_(size),
      glyph_(glyph) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(size);
    radius_ = 6;
}

void TolmaButton::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void TolmaButton::setPadding(const QMargins& padding) {
    padding_ = padding;
    // The padding is part of sizeHint(), so the parent layout has to ask again; tint and radius
    // need a repaint only.
    updateGeometry();
}

void TolmaButton::setCornerRadius(qreal radius) {
    radius_ = radius;
    update();
}

QColor TolmaButton::tint() const {
    // The default is looked up on each call rather than stored, so it follows a change between
    // light and dark palettes.
    return tint_.value_or(TolmaStyle::color(Tolma::blue, TolmaStyle::prefersDark(palette())));
}

QSize TolmaButton::sizeHint() const {
    if (symbol_) return fixedSize_;
    QFontMetrics metrics(font());
    // With the default padding, a text 40 wide and 17 high gives 72 × 31.
    return {metrics.horizontalAdvance(text()) + padding_.left() + padding_.right(),
            metrics.height() + padding_.top() + padding_.bottom()};
}

void TolmaButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool pressed = isDown();
    // A disabled button can still lie under the pointer, so the enabled check keeps it from
    // lighting up.
    const bool hovered = underMouse() && isEnabled();
    const QColor ink = TolmaStyle::ink(palette());
    if (!isEnabled()) painter.setOpacity(0.4);

    QColor textColor = ink;
    switch (kind_) {
        case Kind::primary: {
            QColor fill = tint();
            // Pressed is tested first because a pressed button is normally hovered too.
            // darker(118) divides the colour's brightness by 1.18, lighter(110) multiplies it by
            // 1.1.
            if (pressed)
                fill = fill.darker(118);
            else if (hovered)
                fill = fill.lighter(110);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(box, radius_, radius_);
            textColor = Qt::white;
            break;
        }
        case Kind::secondary: {
            QColor fill = ink;
            fill.setAlphaF(pressed ? 0.16f : hovered ? 0.11f : 0.065f);
            QColor border = ink;
            border.setAlphaF(0.13f);
            painter.setPen(QPen(border, 1));
            painter.setBrush(fill);
            painter.drawRoundedRect(box, radius_, radius_);
            break;
        }
        case Kind::plain: {
            if (pressed || hovered) {
                QColor fill = ink;
                fill.setAlphaF(pressed ? 0.14f : 0.08f);
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                painter.drawRoundedRect(box, radius_, radius_);
            }
            break;
        }
    }
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QColor ring = tint();
        ring.setAlphaF(0.55f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The ring's line runs 1.5 pixels inside the widget, so its 2 pixel pen covers 0.5 to 2.5
        // and is not cut at the edge. The radius shrinks by the same 1 pixel as the box, which
        // keeps the corners concentric.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius_ - 1, radius_ - 1);
    }
    if (symbol_) {
        QRectF glyph(QPointF(0, 0), QSizeF(glyph_, glyph_));
        glyph.moveCenter(QRectF(rect()).center());
        TolmaSymbols::paint(painter, *symbol_, glyph, ink);
        return;
    }
    painter.setPen(textColor);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace sonorvale::student
