#pragma once
// Locking keyboard and mouse for a full-screen presentation. On Linux this takes active X11
// grabs, which an X11 session allows and Wayland (even through XWayland) does not.

#include <QString>

namespace sonorvale::student {

class InputLock {
  public:
    virtual ~InputLock() = default;
    // True when keyboard and mouse can be locked in this desktop session.
    virtual bool isTrusted() const = 0;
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

}  // namespace sonorvale::student
