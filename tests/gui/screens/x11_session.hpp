#pragma once
// What the X11 suites' entry point set up: the private display the program runs on.

#include <string>

namespace sonorvale::testing {

// ":150" and the like; empty when no X server could be started.
const std::string& x11DisplayName();

}  // namespace sonorvale::testing
