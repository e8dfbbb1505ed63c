// Test entry for suites on a real X server: a private Xvfb for this process, one QApplication
// on it through xcb, and no session bus (tests that need one start their own). Without Xvfb
// the application is offscreen and the tests skip themselves.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "tests/gui/x11_display.hpp"
#include "tests/support/private_x_server.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {
namespace {
std::string display;
}
const std::string& x11Display() {
    return display;
}
}  // namespace sonorvale::testing

int main(int argc, char** argv) {
    sonorvale::testing::ensureRuntimeFolder();
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as CTest does to find them) needs no display.
    std::unique_ptr<sonorvale::testing::PrivateXServer> server;
    if (!GTEST_FLAG_GET(list_tests))
        server = std::make_unique<sonorvale::testing::PrivateXServer>();
    if (server) {
        server->useForQt("sonorvale-test-bus");
        if (server->available()) sonorvale::testing::display = server->name();
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work still posted (a renderer's last hold on display layers) runs now: destroyed with
    // the application instead, a layer's widget would wait on the lock Qt holds meanwhile.
    QCoreApplication::sendPostedEvents();
    return result;
}
