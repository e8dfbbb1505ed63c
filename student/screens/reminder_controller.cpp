/*
 * Shows a reminder card in a floating window, counts it down and takes it away at zero, on Escape
 * or when the card is dismissed. show() builds the window on first use, resets the model and start
 * time, and starts the timer; tick() derives the remaining time from the clock and ends in
 * dismiss(). With a compositor one animation fades both ways, and showing_ tells the two
 * directions apart.
 */
#include "student/screens/reminder_controller.hpp"

#include <algorithm>
#include <cmath>

#include "student/screens/compositing.hpp"
#include "student/screens/reminder_card.hpp"
#include "student/screens/reminder_window.hpp"

namespace sonorvale::student {

ReminderController::ReminderController(CardClock clock, ScreenAreaProvider area)
    : clock_(std::move(clock)), area_(std::move(area)), startTime_(clock_()) {
    timer_.setInterval(tickInterval);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
    QObject::connect(&fade_, &QVariantAnimation::valueChanged, &fade_,
                     [this](const QVariant& value) {
                         if (window_) window_->setWindowOpacity(value.toDouble());
                     });
    QObject::connect(&fade_, &QVariantAnimation::finished, &fade_, [this] {
        // This also fires at the end of a fade-in, when showing_ is true and the window has to
        // stay.
        if (window_ && !showing_) window_->hide();
    });
}

ReminderController::~ReminderController() = default;

QPoint ReminderController::placement(const QRect& area, const QSize& window) {
    const int x = area.x() + (area.width() - window.width()) / 2;
    // A height of 1080 gives round(151.2) = 151 pixels; a height of 500 would give 70 and is
    // raised to 80.
    const int y = area.y() + std::max(static_cast<int>(std::lround(0.14 * area.height())), 80);
    return {x, y};
}

void ReminderController::buildIfNeeded() {
    if (window_) return;
    translucent_ = Compositing::isActive();
    window_ = std::make_unique<ReminderWindow>(translucent_);
    window_->onEscape = [this] {
        dismiss();
    };
    window_->card().onDismiss = [this] {
        dismiss();
    };
}

void ReminderController::show(const QString& message) {
    buildIfNeeded();
    model_ = {message, 1.0, 3};
    startTime_ = clock_();
    showing_ = true;
    updateCard();
    // The order matters: the card needs its text before the window is fitted, and centring needs
    // the fitted width.
    window_->fitToContent();
    window_->move(placement(area_().value_or(ScreenArea::fallback), window_->size()));

    fade_.stop();
    if (translucent_) {
        // Set before show(), so the window does not flash up opaque ahead of the first animation
        // step.
        window_->setWindowOpacity(0.0);
        fade_.setDuration(fadeInMs);
        fade_.setStartValue(0.0);
        fade_.setEndValue(1.0);
    }
    window_->show();
    raiseAboveEverything();
    if (translucent_) fade_.start();
    timer_.start();
}

void ReminderController::dismiss() {
    timer_.stop();
    if (!window_ || !showing_) return;
    showing_ = false;
    fade_.stop();
    if (!translucent_) {
        window_->hide();
        return;
    }
    fade_.setDuration(fadeOutMs);
    // Starts from the current opacity: a dismissal at 0.4 during the fade-in goes down from 0.4
    // instead of jumping to 1.
    fade_.setStartValue(window_->windowOpacity());
    fade_.setEndValue(0.0);
    fade_.start();
}

void ReminderController::raiseAboveEverything() {
    if (window_ && window_->isVisible()) window_->raise();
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
    // Rounded up, so 2.1 seconds left reads 3 and the last number shown is 1; zero has already led
    // to dismiss().
    model_.secondsLeft = static_cast<int>(std::ceil(remaining));
    updateCard();
}

void ReminderController::updateCard() {
    if (window_) window_->card().setModel(model_);
}

}  // namespace sonorvale::student
