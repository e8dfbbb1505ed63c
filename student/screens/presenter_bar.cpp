/*
 * Builds the capsule bar's row of children, paints the capsule behind them and turns clicks into
 * two optional callbacks. The bar keeps no record of either mode: a click calls onToggleFill or
 * onToggleHand, and the texts and the icon change when the owner calls setFill or setHandRaised.
 * The constructor calls both setters with false, so the buttons have their texts before the
 * owner's first call.
 */
#include "student/screens/presenter_bar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <initializer_list>

#include "student/screens/tolma_style.hpp"

namespace sonorvale::student {

namespace {

// The expand and collapse symbols: two arrows along the diagonal, pointing out to the
// corners (expand) or in to the centre (collapse); the icon theme's own when it has one.
QIcon fillIcon(bool fill) {
    QIcon themed =
        QIcon::fromTheme(fill ? QStringLiteral("view-restore") : QStringLiteral("view-fullscreen"));
    if (!themed.isNull()) return themed;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Draws a shaft and a two-stroke head; `from` and `to` must differ, since their distance is a
    // divisor. From (13, 13) to (5, 5), `along` is about (-0.71, -0.71), and the head strokes end
    // near (14.9, 5) and (5, 14.9), so they run level and upright like the corner of a frame.
    auto arrow = [&](QPointF from, QPointF to) {
        painter.drawLine(from, to);
        const QPointF along = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
        const QPointF across(-along.y(), along.x());
        painter.drawLine(to, to - along * 7 + across * 7);
        painter.drawLine(to, to - along * 7 - across * 7);
    };
    if (fill) {
        arrow({5, 5}, {13, 13});
        arrow({27, 27}, {19, 19});
    } else {
        arrow({13, 13}, {5, 5});
        arrow({19, 19}, {27, 27});
    }
    return QIcon(pixmap);
}

}  // namespace

PresenterBar::PresenterBar(QWidget* parent)
    : QWidget(parent),
      fill_(new QPushButton),
      hand_(new TolmaButton(TolmaButton::Kind::primary, QString())) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 6, 6);
    row->setSpacing(8);

    auto* dot = new QWidget;
    dot->setFixedSize(7, 7);
    dot->setStyleSheet(QStringLiteral("background: #34c759; border-radius: 3px;"));
    auto* title = new QLabel(QStringLiteral("老师演示中 · 可边看边操作"));
    title->setFont(TolmaStyle::scaledSystemFont(12, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: white;"));
    // Drawn over the moving picture: without this the X11 backing store kept the label's
    // rectangle black instead of the picture beneath the capsule.
    title->setAttribute(Qt::WA_TranslucentBackground);
    auto* divider = new QWidget;
    divider->setFixedSize(1, 16);
    divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 56);"));

    // The element type is spelled out because the two pointers have different types, from which
    // the braces alone could not deduce one.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{fill_, hand_}) {
        button->setFont(TolmaStyle::scaledSystemFont(12, QFont::Medium));
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);  // the student's own program keeps the keyboard
    }
    hand_->setPadding(QMargins(12, 4, 12, 4));
    hand_->setCornerRadius(12);
    fill_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgba(255, 255, 255, 41);"
                       " border: none; border-radius: 12px; padding: 4px 12px; }"
                       "QPushButton:pressed { background: rgba(255, 255, 255, 72); }"));
    // The callback is looked up at the click, so the owner may assign it after construction or
    // leave it empty.
    QObject::connect(fill_, &QPushButton::clicked, this, [this] {
        if (onToggleFill) onToggleFill();
    });
    QObject::connect(hand_, &QAbstractButton::clicked, this, [this] {
        if (onToggleHand) onToggleHand();
    });

    // The widgets made above without a parent become children of this bar here, and Qt deletes
    // them with it.
    row->addWidget(dot);
    row->addWidget(title);
    row->addWidget(divider);
    row->addWidget(fill_);
    row->addWidget(hand_);
    setFill(false);
    setHandRaised(false);
}

void PresenterBar::setFill(bool fill) {
    // Text and icon name what a click will do, not the present state: while the picture fills the
    // window, the button offers the whole picture.
    fill_->setText(fill ? QStringLiteral("完整画面") : QStringLiteral("铺满窗口"));
    fill_->setIcon(fillIcon(fill));
}

void PresenterBar::setHandRaised(bool raised) {
    // Setting the text emits no click, so the owner can call this from inside onToggleHand without
    // a loop.
    hand_->setText(raised ? QStringLiteral("✋ 已举手 · 点击放下") : QStringLiteral("✋ 举手求助"));
}

void PresenterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 0.4 is half the pen's width of 0.8, which keeps the outline inside the widget
    // instead of cut off at its edge. Half the height as radius makes the ends semicircles: a bar
    // 36 high gives a capsule of 35.2 and a radius of 17.6.
    const QRectF capsule = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    const qreal radius = capsule.height() / 2;
    painter.setPen(QPen(QColor(255, 255, 255, 56), 0.8));
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawRoundedRect(capsule, radius, radius);
}

}  // namespace sonorvale::student
