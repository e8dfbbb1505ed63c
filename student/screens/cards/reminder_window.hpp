#pragma once
// The window of the reminder card: frameless, always on top and outside the window manager's
// control (override-redirect on X11), so it can stand above the full-screen lock. It never
// takes the keyboard by itself; once the student clicks it, Escape, Return and Space close it.

#include <QWidget>
#include <functional>

namespace sonorvale::student {

class ReminderCard;

// Main thread only.
class ReminderWindow : public QWidget {
  public:
    // `translucent`: a compositor runs, so the window has a see-through background; otherwise
    // it is cut to the card's rounded shape.
    explicit ReminderWindow(bool translucent);

    ReminderCard& card() const { return *card_; }
    // Sizes the window to the card's current content.
    void fitToContent();

    // Escape, Return or Space while the window has the keyboard.
    std::function<void()> onEscape;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    bool translucent_;
    ReminderCard* card_;
};

}  // namespace sonorvale::student
