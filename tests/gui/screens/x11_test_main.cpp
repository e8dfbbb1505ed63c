// Test entry for suites that need a real X server: a private Xvfb display and one
// QApplication on the xcb platform. Without Xvfb the tests skip themselves.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "tests/gui/screens/x11_session.hpp"
#include "tests/support/test_environment.hpp"
#include "tests/support/xvfb_display.hpp"

namespace sonorvale::testing {
namespace {
std::string displayName;
}
const std::string& x11DisplayName() {
    return displayName;
}
}  // namespace sonorvale::testing

int main(int argc, char** argv) {
    sonorvale::testing::ensureRuntimeFolder();
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as CTest does to find them) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    sonorvale::testing::XvfbDisplay display;
    if (display.available()) {
        sonorvale::testing::displayName = display.name();
        setenv("DISPLAY", display.name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
