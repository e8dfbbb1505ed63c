#pragma once
// The small control bar floating over the windowed presentation: a green dot, "老师演示中 ·
// 可边看边操作", a button switching between the whole picture and filling the window, and the
// hand button. Always dark, whatever the desktop's colours. Main thread only.

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "student/screens/style/tolma_button.hpp"

namespace sonorvale::student {

class PresenterBar : public QWidget {
  public:
    explicit PresenterBar(QWidget* parent = nullptr);

    void setFill(bool fill);
    void setHandRaised(bool raised);
    // Takes the kit's text size when the bar fits into `width` pixels that way, else a smaller
    // text step with tighter spacing, so it fits the presenter's smallest window (480 wide).
    void fitWidth(int width);

    std::function<void()> onToggleFill;
    std::function<void()> onToggleHand;

    const QPushButton& fillButton() const { return *fill_; }
    const TolmaButton& handButton() const { return *hand_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void setCompact(bool compact);

    QHBoxLayout* row_;
    QLabel* title_;
    QPushButton* fill_;
    TolmaButton* hand_;
};

}  // namespace sonorvale::student
