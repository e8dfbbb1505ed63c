#pragma once
// The reminder card: "课堂提醒" with a bell, the teacher's message in large bold type, the
// countdown bar with "{seconds} 秒" and the "知道了" button, on the glass surface with an
// outer margin (where a compositor shows the card's shadow).

#include <QWidget>
#include <functional>

#include "student/screens/cards/reminder_model.hpp"

class QLabel;

namespace sonorvale::student {

class CountdownBar;
class TolmaButton;
class WrappingLabel;

// Main thread only.
class ReminderCard : public QWidget {
  public:
    static constexpr int cardWidth = 520;
    static constexpr int outerMargin = 24;
    static constexpr int cornerRadius = 28;
    static constexpr int messageMaxWidth = 440;
    static constexpr int rowWidth = 360;

    // `translucent`: the window behind is see-through (a compositor runs), so the surface is
    // slightly transparent and the margin carries a shadow.
    explicit ReminderCard(bool translucent, QWidget* parent = nullptr);

    void setModel(const ReminderModel& model);

    // The height the card needs at its fixed width for the current message.
    int fittingHeight() const;
    // The rounded card inside the outer margin.
    QRectF cardRect() const;

    QString counterText() const;
    const CountdownBar& bar() const { return *bar_; }
    QString messageText() const;
    const WrappingLabel& messageLabel() const { return *message_; }
    TolmaButton* dismissButton() const { return dismissButton_; }

    // The "知道了" button.
    std::function<void()> onDismiss;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool translucent_;
    WrappingLabel* message_;
    CountdownBar* bar_;
    QLabel* counter_;
    TolmaButton* dismissButton_;
};

}  // namespace sonorvale::student
