#pragma once
// The file toast's card: "📥 收到教师下发的课堂资料", the file name (shortened in the middle),
// "打开文件", "在文件管理器中显示" and "✕", on a white rounded card with a blue edge. It
// never takes the keyboard.

#include <QWidget>
#include <functional>

class QLabel;

namespace sonorvale::student {

class TolmaButton;

// Main thread only.
class FileToastWindow : public QWidget {
  public:
    static constexpr QSize cardSize{356, 108};
    static constexpr int nameMaxWidth = 310;

    // `translucent`: a compositor runs, so the corners outside the card are see-through;
    // otherwise the window is cut to the card's shape.
    explicit FileToastWindow(bool translucent);

    void setFileName(const QString& name);
    // The name as shown, possibly shortened with "…".
    QString shownName() const;

    TolmaButton* openButton() const { return open_; }
    TolmaButton* revealButton() const { return reveal_; }
    TolmaButton* closeButton() const { return close_; }

    std::function<void()> onOpen;
    std::function<void()> onReveal;
    std::function<void()> onClose;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* name_;
    TolmaButton* open_;
    TolmaButton* reveal_;
    TolmaButton* close_;
};

}  // namespace sonorvale::student
