#pragma once
// The headless compositor a Wayland suite's process runs its QApplication on (see
// wayland_test_main.cpp): which one, and whether it came up.

#include "tests/support/headless_compositor.hpp"

namespace sonorvale::testing {

// Null while tests are only listed.
HeadlessCompositor* waylandCompositor();

}  // namespace sonorvale::testing

// Skips the test, with the reason, when the process's compositor did not come up.
#define SKIP_WITHOUT_COMPOSITOR()                                                         \
    do {                                                                                  \
        auto* compositor_ = ::sonorvale::testing::waylandCompositor();                    \
        if (!compositor_ || !compositor_->available())                                    \
            GTEST_SKIP() << "headless compositor cannot start: "                          \
                         << (compositor_ ? compositor_->problem() : std::string("none")); \
    } while (false)
