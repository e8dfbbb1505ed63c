#pragma once
// An X server (Xvfb) of the test process's own, on a display number the server picks itself
// (-displayfd), so test processes running side by side never share one.

#include <sys/types.h>

#include <string>

namespace sonorvale::testing {

class PrivateXServer {
  public:
    // Starts Xvfb with one 1280×800 screen; `available()` is false when it does not come up.
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool available() const { return !name_.empty(); }
    // The DISPLAY value, e.g. ":153".
    const std::string& name() const { return name_; }
    // Whether the server is still running (a test may end it on purpose).
    bool running();

    // Points the Qt application about to be made at this server (offscreen when it is not
    // available), as an X11 session without a usable session bus: `bus` names a socket that
    // does not exist.
    void useForQt(const std::string& bus) const;

  private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace sonorvale::testing
