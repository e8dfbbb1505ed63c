#pragma once
// The full-screen presentation lock: covers every screen with a lock window showing the
// teacher's picture, takes keyboard and mouse, keeps the display awake, and lets a teacher
// at the machine end it with the room's unlock password (Ctrl+Alt+Super+U opens the panel).
// The application decides when to lock and unlock; this decides how.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/support/main_queue.hpp"
#include "student/screens/lock/lock_services.hpp"
#include "student/screens/lock/lock_window.hpp"
#include "student/screens/lock/unlock_attempts.hpp"
#include "student/screens/lock/unlock_panel.hpp"
#include "student/video/display_layer.hpp"

namespace sonorvale::student {

// Main thread only. `mainQueue` (for the layers of further screens and for opening the panel
// after the key that asks for it) outlives the controller.
class LockController : public QObject {
  public:
    struct Options {
        // The unlock panel closes itself after this.
        std::chrono::milliseconds panelTimeout{30000};
        // Time base of the wrong-password block.
        UnlockAttempts::Clock clock = std::chrono::steady_clock::now;
        // Time base of the layers the lock makes for the screens after the first.
        DisplayLayer::Clock layerClock = &std::chrono::steady_clock::now;
    };

    LockController(MainQueue& mainQueue, LockServices services);
    LockController(MainQueue& mainQueue, LockServices services, Options options);
    ~LockController() override;

    // Raises the lock (nothing when it is up): one window per screen, `primary` (may be
    // null) showing on the first, new layers on the others; hides the cursor, takes the
    // input when permitted, keeps the display awake, and shows "正在等待教师画面…".
    void lock(std::shared_ptr<DisplayLayer> primary);
    // Lowers the lock (nothing when it is down) and gives everything back.
    void unlock();
    bool locked() const { return locked_; }
    // Keyboard and pointer are both held.
    bool inputLockActive() const;
    // The session allows locking keyboard and mouse (LockServices::inputControlTrusted).
    bool inputControlTrusted() const;
    // The compositor keeps its own bindings from a lock window (a desktop that asks the
    // person first was refused, or it took them back): keyboard and mouse are not locked.
    bool shortcutsRefused() const { return shortcutsRefused_; }
    // Keyboard and mouse are kept from other programs while locked: the session allows it and
    // the compositor has not refused it.
    bool inputLocked() const { return inputControlTrusted() && !shortcutsRefused_; }

    // The layer of each window, in window order: what the renderer is attached to.
    const std::vector<std::shared_ptr<DisplayLayer>>& layers() const { return layers_; }

    // Shows `text` in the badge of every window.
    void showStatus(const QString& text);
    // Empties and hides every badge (the first picture arrived).
    void hideStatus();
    QString statusText() const { return statusText_; }
    bool statusVisible() const { return statusVisible_; }

    // The configured unlock password, plain or "sha256:…".
    void setUnlockPassword(std::string configured) { unlockPassword_ = std::move(configured); }

    // A window that may stay above the lock (a reminder): raised again right after the lock
    // windows whenever they are raised back on top.
    void allowAbove(QWidget* window);
    // Restacks now: the lock windows on top, the windows allowed above them above those (a
    // reminder shown again while locked).
    void restack();

    // Called by the lock after a correct unlock password; the application then unlocks.
    std::function<void()> onEmergencyUnlock;
    // Called when screens came or went while locked and the windows were rebuilt: the new
    // layer list, for the renderer to attach at once.
    std::function<void(const std::vector<std::shared_ptr<DisplayLayer>>&)> onLayersChanged;
    // Called after the lock windows were raised back over a window that covered them.
    std::function<void()> onRaised;
    // Called when shortcutsRefused() changed.
    std::function<void()> onInputLockChanged;

    // Follows the screen list: windows for new screens, none for removed ones, geometry
    // changes; runs by itself on Qt's screen signals.
    void screensChanged();

    void showUnlockPanel();
    void closeUnlockPanel();
    bool unlockPanelOpen() const { return panel_ != nullptr; }
    UnlockPanel* unlockPanel() const { return panel_; }
    const std::vector<LockWindow*>& windows() const { return windows_; }
    const UnlockAttempts& attempts() const { return attempts_; }

    // Snapshot mode: writes "{dir}/lock_waiting.png" and "{dir}/lock_unlock_panel.png" of
    // the first screen's window, without showing anything on screen.
    void snapshotForTest(const QString& dir);

    static inline const QString waitingText = QStringLiteral("正在等待教师画面…");
    static inline const QString tooManyAttemptsText =
        QStringLiteral("错误次数过多，请 30 秒后再试。");
    static inline const QString inhibitReason = QStringLiteral("课堂同屏演示中");

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildWindows(std::shared_ptr<DisplayLayer> primary);
    LockWindow* makeWindow(const QRect& screen);
    void followShortcutsInhibition();
    void destroyWindows();
    void retire(QObject* object);
    void showWindows();
    void keepOnTop();
    void followScreenSignals();
    void submitPassword(const QString& typed);
    void refreshBadges();
    void hideCursor();
    void showCursor();
    bool filterKey(QObject* receiver, QEvent* event);
    bool filterPointer(QEvent* event);

    MainQueue& mainQueue_;
    LockServices services_;
    Options options_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    bool locked_ = false;
    // Owned; they go with deleteLater (see retire), since unlocking may run inside an event
    // that one of them, or the panel, is delivering.
    std::vector<LockWindow*> windows_;
    std::vector<QPointer<QObject>> retired_;
    std::vector<std::shared_ptr<DisplayLayer>> layers_;
    std::vector<QPointer<QWidget>> allowedAbove_;

    QString statusText_;
    bool statusVisible_ = false;
    // Shown in place of the status while wrong passwords block the panel.
    bool blockNotice_ = false;
    QTimer blockTimer_;

    std::string unlockPassword_;
    UnlockAttempts attempts_;
    UnlockPanel* panel_ = nullptr;
    QTimer panelTimer_;
    bool panelRequested_ = false;
    bool cursorHidden_ = false;
    bool shortcutsRefused_ = false;
    std::vector<QMetaObject::Connection> screenConnections_;
};

}  // namespace sonorvale::student
