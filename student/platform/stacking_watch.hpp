#pragma once
// Keeps a set of this program's windows above every other window of the screen: a window
// raised above them, or mapped after them, is covered again at once.

#include <QAbstractNativeEventFilter>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace sonorvale::student {

class StackingWatch {
  public:
    virtual ~StackingWatch() = default;
    // Raises `windows` (bottom first) and keeps them on top until stop(). `allowedAbove`
    // may stay above them (a reminder shown over the lock); they are raised after them.
    virtual void keepOnTop(std::vector<QWindow*> windows, std::vector<QWindow*> allowedAbove) = 0;
    virtual void stop() = 0;
    // Called after the windows were raised back over something that covered them.
    std::function<void()> onRestacked;
};

// Main thread only. Watches the root window's children (SubstructureNotify on Qt's xcb
// connection, through a native event filter): whenever one is mapped, restacked or
// reparented, the root's stacking order is read and, if a visible window of another kind
// lies above the lowest kept window, the kept windows are raised back over it.
class X11StackingWatch : public StackingWatch, public QAbstractNativeEventFilter {
  public:
    X11StackingWatch();
    ~X11StackingWatch() override;

    void keepOnTop(std::vector<QWindow*> windows, std::vector<QWindow*> allowedAbove) override;
    void stop() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Raises are at least this far apart, so that a program that raises itself in a loop
    // cannot make the two of them spin.
    static constexpr std::chrono::milliseconds minimumRestackGap{30};

  private:
    void scheduleCheck();
    void check();
    void raise();

    std::vector<QWindow*> windows_;
    std::vector<QWindow*> allowedAbove_;
    std::uint32_t root_ = 0;
    std::uint32_t previousRootMask_ = 0;
    bool watching_ = false;
    QTimer checkTimer_;
    std::chrono::steady_clock::time_point lastRaise_{};
};

}  // namespace sonorvale::student
