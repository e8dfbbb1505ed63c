#pragma once
// Locking keyboard and mouse for a full-screen presentation. On Linux this takes active X11
// grabs, which an X11 session allows and Wayland (even through XWayland) does not.

namespace sonorvale::student {

class InputLock {
  public:
    virtual ~InputLock() = default;
    // True when keyboard and mouse can be locked in this desktop session.
    virtual bool isTrusted() const = 0;
};

class X11InputLock : public InputLock {
  public:
    bool isTrusted() const override;
};

}  // namespace sonorvale::student
