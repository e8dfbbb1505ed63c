/*
 * Drives a reminder through fade in, countdown and fade out. A repeating timer calls tick, which
 * computes the rest of the time from the clock and hands a new model to the card, so late ticks do
 * not stretch the duration. Timeout, button and keys all lead to dismiss. One animation serves
 * both fades, and showing_ tells which of them has finished.
 */
#include "student/screens/cards/reminder_controller.hpp"

#include <algorithm>
#include <cmath>

#include "student/screens/cards/reminder_card.hpp"
#include "student/screens/cards/reminder_window.hpp"

namespace sonorvale::student {

ReminderController::ReminderController(CardClock clock, ScreenAreaProvider area)
    : clock_(std::move(clock)),
      area_(std::move(area)),
      window_([](bool translucent) { return std::make_unique<ReminderWindow>(translucent); }),
      startTime_(clock_()) {
    timer_.setInterval(tickInterval);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
    QObject::connect(&fade_, &QVariantAnimation::valueChanged, &fade_,
                     [this](const QVariant& value) {
                         if (window()) window()->setWindowOpacity(value.toDouble());
                     });
    QObject::connect(&fade_, &QVariantAnimation::finished, &fade_, [this] {
        // Both fades end here. After a fade in showing_ is true and the window stays; after a fade
        // out it is false and the window is hidden.
        if (window() && !showing_) window()->hide();
    });
}

ReminderController::~ReminderController() = default;

// On a 1920 by 1080 area at the origin, a 568 pixel wide window gets x = 676 and y = 151 (0.14 *
// 1080 = 151.2). At a height of 500 the share is only 70, so y is 80.
QPoint ReminderController::placement(const QRect& area, const QSize& window) {
    const int x = area.x() + (area.width() - window.width()) / 2;
    const int y = area.y() + std::max(static_cast<int>(std::lround(0.14 * area.height())), 80);
    return {x, y};
}

void ReminderController::buildIfNeeded() {
    if (!window_.buildForDisplay()) return;
    window()->onEscape = [this] {
        dismiss();
    };
    window()->card().onDismiss = [this] {
        dismiss();
    };
}

void ReminderController::show(const QString& message) {
    buildIfNeeded();
    model_ = {message, 1.0, 3};
    startTime_ = clock_();
    showing_ = true;
    // The order matters: the text determines the height, fitToContent applies it, and placement
    // needs the resulting size.
    updateCard();
    window()->fitToContent();
    window()->move(placement(area_().value_or(ScreenArea::fallback), window()->size()));

    fade_.stop();
    if (window_.translucent()) {
        // Set before the window is shown, so it does not flash at full opacity before the
        // animation begins.
        window()->setWindowOpacity(0.0);
        fade_.setDuration(fadeInMs);
        fade_.setStartValue(0.0);
        fade_.setEndValue(1.0);
    }
    window()->show();
    raiseAboveEverything();
    if (window_.translucent()) fade_.start();
    timer_.start();
}

void ReminderController::dismiss() {
    timer_.stop();
    if (!window() || !showing_) return;
    // Cleared before the fade starts, because the finished handler hides the window only when this
    // is false. It also makes a second dismiss during the fade do nothing.
    showing_ = false;
    fade_.stop();
    if (!window_.translucent()) {
        window()->hide();
        return;
    }
    fade_.setDuration(fadeOutMs);
    // Starting from the current opacity avoids a jump when the fade in is interrupted: at 0.5 it
    // goes from 0.5 to 0.
    fade_.setStartValue(window()->windowOpacity());
    fade_.setEndValue(0.0);
    fade_.start();
}

void ReminderController::raiseAboveEverything() {
    if (window() && window()->isVisible()) window()->raise();
}

void ReminderController::tick() {
    if (!showing_) return;
    const std::chrono::duration<double> elapsed = clock_() - startTime_;
    const double remaining = durationSeconds - elapsed.count();
    if (remaining <= 0) {
        dismiss();
        return;
    }
    model_.fraction = remaining / durationSeconds;
    // After 1.2 s, 1.8 s remain: the fraction is 0.6 and the counter shows 2. Rounding up means it
    // never shows 0 while the card counts down.
    model_.secondsLeft = static_cast<int>(std::ceil(remaining));
    updateCard();
}

void ReminderController::updateCard() {
    if (window()) window()->card().setModel(model_);
}

}  // namespace sonorvale::student
