/*
 * A label that wraps its text and, when balanced, narrows the lines until they come out about
 * even. layOut() is the common path: heightForWidth() uses it to report a height and paintEvent()
 * to draw, so equal widths give equal lines. It sets the lines through layOutLines(), while
 * fitsBetweenWords() tries narrower widths on a layout of its own. No layout is cached, so each
 * query measures the text again.
 */
#include "student/screens/style/wrapping_label.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace sonorvale::student {

WrappingLabel::WrappingLabel(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth(), and wrapped lines could be
    // cut off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingLabel::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}

void WrappingLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void WrappingLabel::setBalanced(bool balanced) {
    balanced_ = balanced;
    // Balancing keeps the number of lines, so a repaint is enough and no new layout is requested.
    update();
}

qreal WrappingLabel::layOutLines(QTextLayout& layout, qreal width, qreal lineWidth,
                                 QTextOption::WrapMode wrap) const {
    QTextOption option(alignment_ & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wrap);
    layout.clearLayout();
    layout.setText(text_);
    layout.setFont(font());
    layout.setTextOption(option);
    qreal left = 0;
    // Places the narrowed block inside the full width: lines of 200 in a width of 300 start at 50
    // when centred and at 100 when right-aligned. The text option then aligns each line within the
    // block.
    if (alignment_ & Qt::AlignHCenter) left = (width - lineWidth) / 2;
    if (alignment_ & Qt::AlignRight) left = width - lineWidth;
    const qreal leading = QFontMetricsF(font()).leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(left, height));
        height += line.height() + leading;
    }
    layout.endLayout();
    // Leading belongs between lines, so the last one is taken off: three lines of 20 with a
    // leading of 2 give 64, not 66.
    return std::ceil(height - leading);
}

qreal WrappingLabel::layOut(QTextLayout& layout, qreal width) const {
    qreal height = layOutLines(layout, width, width);
    const int lines = layout.lineCount();
    if (!balanced_ || lines < 2) return height;
    // The narrowest line width, to a pixel, that needs no more lines and no break inside a
    // word. A text that already breaks inside a word at full width stays as it is.
    if (!fitsBetweenWords(width, lines)) return height;
    qreal fits = width;
    qreal tooNarrow = width / 2;
    // Halves the interval until it is at most 1 pixel; a width of 300 starts at 150 to 300 and
    // takes 8 probes. `fits` always holds a width that passed, and the lines never get narrower
    // than half the full width.
    while (fits - tooNarrow > 1) {
        const qreal probe = (fits + tooNarrow) / 2;
        (fitsBetweenWords(probe, lines) ? fits : tooNarrow) = probe;
    }
    // Lays the text out again because the caller draws from this layout, which still holds the
    // lines of the full width.
    return layOutLines(layout, width, std::ceil(fits));
}

bool WrappingLabel::fitsBetweenWords(qreal lineWidth, int lines) const {
    QTextLayout layout;
    // Plain word wrap lets a word that is too long stick out instead of breaking it, and the width
    // check below finds such a line. The 0.5 there absorbs rounding.
    layOutLines(layout, lineWidth, lineWidth, QTextOption::WordWrap);
    if (layout.lineCount() > lines) return false;
    for (int index = 0; index < layout.lineCount(); ++index) {
        if (layout.lineAt(index).naturalTextWidth() > lineWidth + 0.5) return false;
    }
    return true;
}

int WrappingLabel::heightForWidth(int width) const {
    QTextLayout layout;
    // A layout may offer more than the maximum width when the label is aligned inside it.
    return static_cast<int>(layOut(layout, std::clamp(width, 1, maximumWidth())));
}

QSize WrappingLabel::sizeHint() const {
    QFontMetricsF metrics(font());
    // The spare pixel keeps a one-line text from wrapping through rounding: an advance of 99.3
    // becomes 101.
    int natural = static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 1;
    int width = std::min(natural, maximumWidth());
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const {
    return {0, static_cast<int>(std::ceil(QFontMetricsF(font()).height()))};
}

void WrappingLabel::paintEvent(QPaintEvent*) {
    QTextLayout layout;
    qreal height = layOut(layout, width());
    qreal top = 0;
    if (alignment_ & Qt::AlignVCenter) top = (this->height() - height) / 2;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    layout.draw(&painter, QPointF(0, top));
}

void WrappingLabel::changeEvent(QEvent* event) {
    // The size hints are measured with the font, so the parent layout has to ask for them again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

}  // namespace sonorvale::student
