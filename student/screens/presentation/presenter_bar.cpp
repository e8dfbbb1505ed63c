/*
 * Lays out the labels and buttons in a row and paints the dark capsule beneath them. A click only
 * calls the matching callback: the bar does not change its own texts, so the owner answers with
 * setFill() or setHandRaised(). fitWidth() picks one of two size steps, and setCompact() applies
 * the fonts, margins and paddings of a step together.
 */
#include "student/screens/presentation/presenter_bar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <initializer_list>

#include "core/ui/tolma_prefs.hpp"
#include "student/screens/style/tolma_style.hpp"

namespace sonorvale::student {

namespace {

// The expand and collapse symbols: two arrows along the diagonal, pointing out to the
// corners (expand) or in to the centre (collapse); the icon theme's own when it has one.
QIcon fillIcon(bool fill) {
    // `fill` is the present state, so the symbol shows what a click leads to: back to the whole
    // picture when filled, expanding when not.
    QIcon themed =
        QIcon::fromTheme(fill ? QStringLiteral("view-restore") : QStringLiteral("view-fullscreen"));
    if (!themed.isNull()) return themed;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    auto arrow = [&](QPointF from, QPointF to) {
        painter.drawLine(from, to);
        // A unit vector along the arrow and its perpendicular give two barbs at 45 degrees. For
        // the arrow from (5, 5) to (13, 13) they end near (3, 13) and (13, 3), one level and one
        // upright. The two points must differ, as their distance is the divisor.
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
      row_(new QHBoxLayout(this)),
      title_(new QLabel(QStringLiteral("老师演示中 · 可边看边操作"))),
      fill_(new QPushButton),
      hand_(new TolmaButton(TolmaButton::Kind::primary, QString())) {
    setAttribute(Qt::WA_TranslucentBackground);

    auto* dot = new QWidget;
    dot->setFixedSize(7, 7);
    dot->setStyleSheet(QStringLiteral("background: #34c759; border-radius: 3px;"));
    title_->setStyleSheet(QStringLiteral("color: white;"));
    // Drawn over the moving picture: without this the X11 backing store kept the label's
    // rectangle black instead of the picture beneath the capsule.
    title_->setAttribute(Qt::WA_TranslucentBackground);
    auto* divider = new QWidget;
    divider->setFixedSize(1, 16);
    divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 56);"));

    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{fill_, hand_}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);  // the student's own program keeps the keyboard
    }
    hand_->setCornerRadius(12);
    // The callbacks are looked up at each click, so they may be set after construction or left
    // empty.
    QObject::connect(fill_, &QPushButton::clicked, this, [this] {
        if (onToggleFill) onToggleFill();
    });
    QObject::connect(hand_, &QAbstractButton::clicked, this, [this] {
        if (onToggleHand) onToggleHand();
    });

    // The widgets were made without a parent; adding them to the bar's layout makes the bar their
    // owner.
    row_->addWidget(dot);
    row_->addWidget(title_);
    row_->addWidget(divider);
    row_->addWidget(fill_);
    row_->addWidget(hand_);
    // These calls supply the first fonts, spacing and texts; until then both buttons are blank.
    setCompact(false);
    setFill(false);
    setHandRaised(false);
}

void PresenterBar::fitWidth(int width) {
    // Each call starts from the large step and measures it, so a bar made compact grows back when
    // there is room again. If even the compact step is too wide, it stays compact.
    setCompact(false);
    if (sizeHint().width() > width) setCompact(true);
}

void PresenterBar::setCompact(bool compact) {
    // The compact step: the texts one size smaller (the kit's "标准" factor instead of
    // "较大") and the gaps tighter.
    const auto font = [compact](QFont::Weight weight) {
        return compact ? TolmaStyle::systemFont(
                             std::lround(12 * TolmaPrefs::factor(TolmaPrefs::TextSize::standard)),
                             weight)
                       : TolmaStyle::scaledSystemFont(12, weight);
    };
    // Besides the smaller text, the compact step saves 33 pixels of width: 5 in the side margins,
    // 12 over the four gaps and 16 in the padding of the two buttons.
    const int padding = compact ? 8 : 12;
    row_->setContentsMargins(compact ? 9 : 12, compact ? 4 : 6, compact ? 4 : 6, compact ? 4 : 6);
    row_->setSpacing(compact ? 5 : 8);
    title_->setFont(font(QFont::DemiBold));
    fill_->setFont(font(QFont::Medium));
    hand_->setFont(font(QFont::Medium));
    hand_->setPadding(QMargins(padding, 4, padding, 4));
    // A new style sheet replaces the old one whole, so the colours are given again along with the
    // padding.
    fill_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgba(255, 255, 255, 41);"
                       " border: none; border-radius: 12px; padding: 4px %1px; }"
                       "QPushButton:pressed { background: rgba(255, 255, 255, 72); }")
            .arg(padding));
}

void PresenterBar::setFill(bool fill) {
    // The text names what a click will do, not the present state.
    fill_->setText(fill ? QStringLiteral("完整画面") : QStringLiteral("铺满窗口"));
    fill_->setIcon(fillIcon(fill));
}

void PresenterBar::setHandRaised(bool raised) {
    hand_->setText(raised ? QStringLiteral("✋ 已举手 · 点击放下") : QStringLiteral("✋ 举手求助"));
}

void PresenterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so an inset of half its 0.8 width keeps the stroke inside
    // the widget. Half the height as radius makes the ends semicircles: a 36 pixel high bar gives
    // 35.2 and a radius of 17.6.
    const QRectF capsule = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    const qreal radius = capsule.height() / 2;
    painter.setPen(QPen(QColor(255, 255, 255, 56), 0.8));
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawRoundedRect(capsule, radius, radius);
}

}  // namespace sonorvale::student
