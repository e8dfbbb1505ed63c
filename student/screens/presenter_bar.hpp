#pragma once
// The small control bar floating over the windowed presentation: a green dot, "老师演示中 ·
// 可边看边操作", a button switching between the whole picture and filling the window, and the
// hand button. Always dark, whatever the desktop's colours. Main thread only.

#include <QPushButton>
#include <QWidget>
#include <functional>

#include "student/screens/tolma_button.hpp"

namespace sonorvale::student {

class PresenterBar : public QWidget {
  public:
    explicit PresenterBar(QWidget* parent = nullptr);

    void setFill(bool fill);
    void setHandRaised(bool raised);

    std::function<void()> onToggleFill;
    std::function<void()> onToggleHand;

    const QPushButton& fillButton() const { return *fill_; }
    const TolmaButton& handButton() const { return *hand_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPushButton* fill_;
    TolmaButton* hand_;
};

}  // namespace sonorvale::student
