#pragma once
// A private X server (Xvfb) for tests where real windows and real input matter.

#include <memory>
#include <string>

#include "tests/support/background_process.hpp"

namespace sonorvale::testing {

class XvfbDisplay {
  public:
    // Starts Xvfb on the first free display number from 150; `available()` is false when
    // Xvfb is not installed or does not come up.
    XvfbDisplay();
    // Ends the server as an administrator would, so that it removes its socket and lock
    // file: a killed server leaves both behind and its display number taken for good.
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    bool available() const { return server_ != nullptr; }
    // The DISPLAY value, e.g. ":150".
    const std::string& name() const { return name_; }

  private:
    std::unique_ptr<BackgroundProcess> server_;
    std::string name_;
};

}  // namespace sonorvale::testing
