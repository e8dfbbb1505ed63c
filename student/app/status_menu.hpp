#pragma once
// The menu-bar item of the program: a tray icon with the student's menu, or, on a desktop
// without a system tray, a small window that opens the same menu.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sonorvale::student {

class StatusMenu : public QObject {
  public:
    // The lines of the menu, in their order; separators are implied by the groups.
    struct Lines {
        QAction* product = nullptr;
        QAction* status = nullptr;
        QAction* hand = nullptr;
        QAction* profile = nullptr;
        QAction* filesFolder = nullptr;
        QAction* trustedTeachers = nullptr;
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
        std::function<void()> editProfile;
        std::function<void()> openClassroomFolder;
        std::function<void()> showTrustedTeachers;
        std::function<void()> connectNow;
        std::function<void()> checkUpdate;
        std::function<void()> explainInputControl;
        std::function<void()> toggleLogin;
        std::function<void()> revealConfiguration;
        std::function<void()> quit;
    };

    StatusMenu(const QString& productLine, Actions actions);
    ~StatusMenu() override;

    // How often a stand-in window looks for a tray that appeared later.
    static constexpr int trayRecheckMs = 3000;

    // Shows the tray icon, or the stand-in window when the desktop has no tray; the window
    // gives way to the tray as soon as one appears (a panel started after the program).
    void show();
    // The status line and the tooltip.
    void setStatus(const std::string& text);
    // The hand line, and the icon: a raised hand shows "✋" beside the mark.
    void setHandRaised(bool raised);
    // The profile line: the student's display text, or the invitation to enter it when the
    // student gave neither seat nor name.
    void setProfile(const std::optional<std::string>& display);
    // The start-at-login line: its check mark, and whether the room's policy fixes it.
    void setLoginItem(bool enabled, bool lockedByRoom);
    // The input-control line: what the lock holds here, clickable to explain what is missing.
    void setInputControl(const QString& line, bool explains);
    void setQuitAllowed(bool allowed);

    // The lines, for tests that use the menu as a student would.
    const Lines& lines() const { return lines_; }
    const QMenu& menu() const { return menu_; }
    bool usesTray() const { return tray_ != nullptr; }
    QWidget* standInWindow() const { return window_.get(); }
    // Moves to the tray when one is there now; true when the menu lives in the tray.
    bool moveToTrayIfAvailable();

  private:
    void showTray();
    void showStandInWindow();
    void updateIcon();

    QMenu menu_;
    Lines lines_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QWidget> window_;
    QTimer trayRecheck_;
    bool handRaised_ = false;
    QString status_;
    QString toolTip_;
};

}  // namespace sonorvale::student
