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
    bool available() const { return server_ != nullptr; }
    // The DISPLAY value, e.g. ":150".
    const std::string& name() const { return name_; }

  private:
    std::unique_ptr<BackgroundProcess> server_;
    std::string name_;
};

}  // namespace sonorvale::testing
