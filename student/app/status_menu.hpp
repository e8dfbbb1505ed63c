#pragma once
// The menu-bar item of the program: a tray icon with the student's menu, or, on a desktop
// without a system tray, a small window that opens the same menu.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QWidget>
#include <memory>

namespace sonorvale::student {

class StatusMenu : public QObject {
  public:
    // The lines of the menu, in their order; separators are implied by the groups.
    struct Lines {
        QAction* product = nullptr;
        QAction* status = nullptr;
        QAction* hand = nullptr;
        QAction* filesFolder = nullptr;
        QAction* connectNow = nullptr;
        QAction* permission = nullptr;
        QAction* login = nullptr;
        QAction* configuration = nullptr;
        QAction* quit = nullptr;
    };

    explicit StatusMenu(const QString& productLine);
    ~StatusMenu() override;

    const Lines& lines() const { return lines_; }
    QMenu& menu() { return menu_; }

    // Shows the tray icon, or the stand-in window when the desktop has no tray.
    void show();
    void setToolTip(const QString& text);
    // The icon and its title: a raised hand shows "✋" beside the mark.
    void updateAppearance(bool handRaised);
    bool usesTray() const { return tray_ != nullptr; }

  private:
    QMenu menu_;
    Lines lines_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QWidget> window_;
};

}  // namespace sonorvale::student
