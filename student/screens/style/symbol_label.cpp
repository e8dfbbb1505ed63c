/*
 * Fills a fixed square widget with one symbol; the colour applies only when the symbol is drawn,
 * not taken from the icon theme.
 */
#include "student/screens/style/symbol_label.hpp"

#include <QPainter>

namespace sonorvale::student {

SymbolLabel::SymbolLabel(TolmaSymbol symbol, int side, QColor color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color) {
    setFixedSize(side, side);
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TolmaSymbols::paint(painter, symbol_, QRectF(rect()), color_);
}

}  // namespace sonorvale::student
