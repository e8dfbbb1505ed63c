#pragma once
// A time source for display layers in tests that wait for particular pictures.

#include <chrono>

namespace sonorvale::testing {

// Stands still, so that no sample is ever late and a loaded machine cannot make a layer drop
// or skip the pictures a test waits for.
inline std::chrono::steady_clock::time_point stillClock() {
    return {};
}

}  // namespace sonorvale::testing
