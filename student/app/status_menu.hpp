#pragma once
// The menu-bar item of the program: a tray icon with the student's menu, or, on a desktop
// without a system tray, a small window that opens the same menu.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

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
        QAction* update = nullptr;
        QAction* permission = nullptr;
        QAction* login = nullptr;
        QAction* configuration = nullptr;
        QAction* quit = nullptr;
    };

    // What the student's choices in the menu do; each runs on the main thread.
    struct Actions {
        std::function<void()> toggleHand;
        std::function<void()> openClassroomFolder;
        std::function<void()> connectNow;
        std::function<void()> checkUpdate;
        std::function<void()> explainInputControl;
        std::function<void()> toggleLogin;
        std::function<void()> revealConfiguration;
        std::function<void()> quit;
    };

    StatusMenu(const QString& productLine, Actions actions);
    ~StatusMenu() override;

    // Shows the tray icon, or the stand-in window when the desktop has no tray.
    void show();
    // The status line and the tooltip.
    void setStatus(const std::string& text);
    // The hand line, and the icon: a raised hand shows "✋" beside the mark.
    void setHandRaised(bool raised);
    // The start-at-login line: its check mark, and whether the room's policy fixes it.
    void setLoginItem(bool enabled, bool lockedByRoom);
    void setInputControlTrusted(bool trusted);
    void setQuitAllowed(bool allowed);

    // The lines, for tests that use the menu as a student would.
    const Lines& lines() const { return lines_; }
    bool usesTray() const { return tray_ != nullptr; }

  private:
    void updateIcon();

    QMenu menu_;
    Lines lines_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QWidget> window_;
    bool handRaised_ = false;
    QString toolTip_;
};

}  // namespace sonorvale::student
