#pragma once
// What the entry point of the suites on a real X server set up: the private X server the
// test program runs on.

#include <string>

namespace sonorvale::testing {

// Its DISPLAY value, e.g. ":153"; empty when no X server came up (the tests then skip).
const std::string& x11Display();

}  // namespace sonorvale::testing
