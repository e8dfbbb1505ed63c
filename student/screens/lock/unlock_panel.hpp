#pragma once
// The emergency-unlock panel shown over the lock: a teacher at the student's machine types
// the room's unlock password to end the lock there.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

namespace sonorvale::student {

// Main thread only.
class UnlockPanel : public QWidget {
  public:
    explicit UnlockPanel(QWidget* parent = nullptr);

    // The typed password, on Return or "确认解锁".
    std::function<void(const QString&)> onSubmit;
    // "返回" or Escape.
    std::function<void()> onCancel;

    // The hint turns into the red wrong-password line and the field is emptied.
    void showWrongPassword();
    void focusPassword();

    QLineEdit* passwordField() const { return field_; }
    QLabel* hint() const { return hint_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

    static constexpr int panelWidth = 340;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void submit();

    QLabel* hint_;
    QLineEdit* field_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

}  // namespace sonorvale::student
