#pragma once
// A real window manager on a test's X server, as a school desktop runs one: openbox, or xfwm4
// with its compositor (the X server then has a compositing manager and windows can be
// see-through). Its settings and caches live in a scratch home of its own.

#include <memory>
#include <string>

#include "tests/support/background_process.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {

class WindowManager {
  public:
    enum class Kind { openbox, xfwm4Compositing };

    // "openbox" or "xfwm4".
    static std::string name(Kind kind);

    // Starts the window manager on `display` and waits until it manages the screen (and, for
    // xfwm4, until its compositor owns the screen's compositing selection). `available()` is
    // false when it is not installed or does not come up.
    WindowManager(Kind kind, const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool available() const { return ready_; }
    bool compositing() const { return kind_ == Kind::xfwm4Compositing; }
    // What it printed, for a failure message.
    std::string output();

  private:
    class Probe;

    Kind kind_;
    TempDir home_;
    // xfwm4 keeps its settings behind a session bus: a private one, ended after it.
    std::unique_ptr<BackgroundProcess> bus_;
    std::unique_ptr<BackgroundProcess> manager_;
    std::unique_ptr<Probe> probe_;
    bool ready_ = false;
};

}  // namespace sonorvale::testing
