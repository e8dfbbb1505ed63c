#pragma once
// The badge in the middle of a lock window: one line of status ("正在等待教师画面…", the
// disconnect countdown) on a dark blue rounded panel that grows with its text.

#include <QLabel>
#include <QWidget>

namespace sonorvale::student {

// Main thread only.
class LockStatusBadge : public QWidget {
  public:
    explicit LockStatusBadge(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return label_->text(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* label_;
};

}  // namespace sonorvale::student
