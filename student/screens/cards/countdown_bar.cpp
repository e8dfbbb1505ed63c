/*
 * Draws a countdown's remaining share as a rounded gradient bar over a faint track. setFraction()
 * clamps and stores the share and schedules a repaint; the pixel width is worked out from it at
 * each paint, so a resize needs no extra handling.
 */
#include "student/screens/cards/countdown_bar.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

#include "student/screens/style/tolma_style.hpp"

namespace sonorvale::student {
namespace {
constexpr int barHeight = 8;
constexpr qreal minimumFill = 6;
}  // namespace

CountdownBar::CountdownBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CountdownBar::setFraction(double fraction) {
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    update();
}

qreal CountdownBar::fillWidth() const {
    // At 200 px wide, a share of 0.5 gives 100, while 0.01 would give 2 and is raised to 6.
    return std::max(minimumFill, width() * fraction_);
}

void CountdownBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    const bool dark = TolmaStyle::prefersDark(palette());

    QColor track = TolmaStyle::ink(palette());
    track.setAlphaF(0.08f);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);

    // Capped because the minimum of 6 could exceed a very narrow widget.
    const QRectF fill(0, 0, std::min<qreal>(fillWidth(), width()), height());
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    gradient.setColorAt(0, TolmaStyle::color(Tolma::blueBright));
    gradient.setColorAt(1, TolmaStyle::color(Tolma::blue, dark));
    painter.setBrush(gradient);
    // A 6 px stub gets a horizontal radius of 3 instead of 4.
    painter.drawRoundedRect(fill, std::min(radius, fill.width() / 2), radius);
}

}  // namespace sonorvale::student
