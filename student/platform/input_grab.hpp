#pragma once
// Takes the whole keyboard and pointer for one window of this program, so that no other
// program receives keys or clicks while the screens are locked.

#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdint>

namespace sonorvale::student {

class InputGrab {
  public:
    virtual ~InputGrab() = default;
    // Starts taking the keyboard and the pointer for `window` (mapped, of this program).
    // A grab refused because another program holds one (an open menu, a window manager's
    // key grab) is tried again until granted. Calling it again moves the grabs.
    virtual void grab(QWindow* window) = 0;
    // Lets go of both grabs and stops trying.
    virtual void release() = 0;
    // Both the keyboard and the pointer are held.
    virtual bool held() const = 0;
};

// Main thread only. Active grabs on Qt's own X connection; the X server ends them when the
// process ends, however it ends, so a crash can never leave the keyboard dead.
class X11InputGrab : public InputGrab {
  public:
    X11InputGrab();
    ~X11InputGrab() override;

    void grab(QWindow* window) override;
    void release() override;
    bool held() const override { return keyboardHeld_ && pointerHeld_; }

    static constexpr std::chrono::milliseconds retryInterval{100};

  private:
    void tryGrabs();

    QTimer retry_;
    std::uint32_t window_ = 0;
    bool keyboardHeld_ = false;
    bool pointerHeld_ = false;
};

}  // namespace sonorvale::student
