#pragma once
// Shows the teacher's reminder as a card near the top of the primary screen for 3 seconds
// with a shrinking bar and a seconds counter, above everything including the presentation
// lock, then fades it out. A new reminder replaces the text and restarts the 3 seconds.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <chrono>
#include <memory>

#include "student/screens/cards/card_clock.hpp"
#include "student/screens/cards/card_window.hpp"
#include "student/screens/cards/reminder_model.hpp"
#include "student/screens/window/screen_area.hpp"

namespace sonorvale::student {

class ReminderWindow;

// Main thread only.
class ReminderController {
  public:
    static constexpr double durationSeconds = 3.0;
    static constexpr std::chrono::milliseconds tickInterval{50};
    static constexpr int fadeInMs = 180;
    static constexpr int fadeOutMs = 150;

    explicit ReminderController(CardClock clock = steadyCardClock(),
                                ScreenAreaProvider area = ScreenArea::primaryAvailable);
    ~ReminderController();
    ReminderController(const ReminderController&) = delete;
    ReminderController& operator=(const ReminderController&) = delete;

    void show(const QString& message);
    // Stops the countdown and fades the card out; nothing happens when none is shown.
    void dismiss();

    // Puts the card on top of the window stack again. Whoever restacks other always-on-top
    // windows (the presentation lock) calls this afterwards while a reminder is shown.
    void raiseAboveEverything();

    // One step of the countdown: called by the timer every 50 ms; tests call it directly
    // after moving their clock.
    void tick();

    // Between `show` and `dismiss` (or the end of the 3 seconds).
    bool isShowing() const { return showing_; }
    const ReminderModel& model() const { return model_; }
    // The card's window; null before the first reminder.
    ReminderWindow* window() const { return window_.get(); }

    // The window's position: centred horizontally in `area`, its top edge the larger of
    // 14 % of the area's height and 80 pixels below the area's top.
    static QPoint placement(const QRect& area, const QSize& window);

  private:
    void buildIfNeeded();
    void updateCard();

    CardClock clock_;
    ScreenAreaProvider area_;
    CardWindow<ReminderWindow> window_;
    ReminderModel model_;
    QTimer timer_;
    QVariantAnimation fade_;
    std::chrono::steady_clock::time_point startTime_;
    bool showing_ = false;
};

}  // namespace sonorvale::student
