// Test entry for the screens on a real desktop: a private X server for this process and Qt on
// it through xcb; each test starts the window manager it runs under.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/gui/screens/desktop_session.hpp"
#include "tests/support/private_x_server.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {
namespace {
std::string display;
}
const std::string& desktopDisplay() {
    return display;
}
}  // namespace sonorvale::testing

int main(int argc, char** argv) {
    sonorvale::testing::ensureRuntimeFolder();
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    std::unique_ptr<sonorvale::testing::PrivateXServer> server;
    if (!listing) server = std::make_unique<sonorvale::testing::PrivateXServer>();
    if (server && server->available()) {
        server->useForQt("sonorvale-test-bus");
        sonorvale::testing::display = server->name();
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int result = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
        QCoreApplication::sendPostedEvents();
    }
    return result;
}
