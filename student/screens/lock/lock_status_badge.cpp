/*
 * Shows the lock's status line as white text in a label over a painted rounded panel. The label's
 * layout margins give the panel its room, and setText() refits the widget, so the paint handler
 * needs only the current size.
 */
#include "student/screens/lock/lock_status_badge.hpp"

#include <QPainter>
#include <QVBoxLayout>

namespace sonorvale::student {
namespace {

constexpr qreal radius = 16;
constexpr qreal borderWidth = 1.2;
const QColor background = QColor::fromRgbF(0.05f, 0.14f, 0.28f, 0.9f);
const QColor border = QColor::fromRgbF(0.28f, 0.62f, 0.98f, 0.45f);

}  // namespace

LockStatusBadge::LockStatusBadge(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 16, 30, 16);
    layout->addWidget(label_);
    QFont font = label_->font();
    font.setPixelSize(21);
    font.setWeight(QFont::DemiBold);
    label_->setFont(font);
    label_->setAlignment(Qt::AlignCenter);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(palette);
}

void LockStatusBadge::setText(const QString& text) {
    label_->setText(text);
    // adjustSize() keeps the top-left corner, so the centre shifts with the text until
    // LockWindow::arrange() places the badge again.
    adjustSize();
}

void LockStatusBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(background);
    // A pen straddles its path: shrinking by 0.6 keeps the 1.2 wide border inside the widget.
    const qreal inset = borderWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}

}  // namespace sonorvale::student
