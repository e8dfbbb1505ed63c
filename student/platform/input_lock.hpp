#pragma once
// Locking keyboard and mouse for a full-screen presentation, as far as the desktop session
// allows it. An X11 session allows active grabs (XWayland does not); a native Wayland
// session allows what its compositor advertises.

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonorvale::student {

// What the lock holds in this session, for the status menu and the journal.
struct InputLockReport {
    // Keyboard and mouse are kept from other programs while the screens are locked.
    bool locked = false;
    // The status menu's line.
    QString menuLine;
    // Why input is not locked: the title and text of the explanation the menu line opens.
    QString missingTitle;
    QString missingText;
    // The journal's line at start-up.
    QString journalLine;
};

class InputLock {
  public:
    virtual ~InputLock() = default;
    // True when keyboard and mouse can be locked in this desktop session.
    virtual bool isTrusted() const = 0;
    // The lines naming it; asks isTrusted() once.
    virtual InputLockReport report() const;

    // The lines for a session whose desktop refused the lock what report() promised (a
    // compositor that asked the person, or took its shortcuts back during the lock).
    static InputLockReport refusedByDesktop();

    // The lock of the session Qt runs in: Wayland when Qt runs on its Wayland platform (the
    // compositor's registry read once per process), X11 otherwise.
    static std::unique_ptr<InputLock> forSession();
};

class X11InputLock : public InputLock {
  public:
    // Reads the Qt platform and the session's XDG_SESSION_TYPE and WAYLAND_DISPLAY.
    bool isTrusted() const override;

    // The rule behind isTrusted: Qt runs on X11 and the session is not a Wayland one, where
    // an XWayland client's grabs hold only while its own windows have the focus.
    static bool trustedIn(const QString& platformName, const QString& sessionType,
                          const QString& waylandDisplay);
};

// A native Wayland session. The compositor's globals decide the level:
// - with zwp_keyboard_shortcuts_inhibit_manager_v1 the lock windows fill every output and
//   ask the compositor to hand its own bindings (Alt+Tab, Super, …) to them, so while one has
//   the focus no other program receives keys or clicks;
// - without it the screens are covered and keyboard and mouse stay free.
// A session-lock protocol (ext-session-lock-v1) is deliberately not used: a compositor keeps
// such a session locked when the locking client dies, so a crash of this program during a
// presentation would leave the machine locked with no one able to unlock it; holding the
// lock in a guardian instead would need the guardian to draw the teacher's picture on every
// output, the whole screen pipeline in a second process.
class WaylandInputLock : public InputLock {
  public:
    enum class Level { shortcutsInhibited, screensOnly };

    // `globals`: the compositor's registry (WaylandRegistry::globals); nullopt when it did not
    // answer.
    explicit WaylandInputLock(std::optional<std::vector<std::string>> globals);

    bool isTrusted() const override { return level_ == Level::shortcutsInhibited; }
    InputLockReport report() const override;
    Level level() const { return level_; }

    static Level levelFor(const std::vector<std::string>& globals);

  private:
    Level level_;
    bool answered_;
};

}  // namespace sonorvale::student
