// Test entry for suites on a headless Wayland compositor: the compositor this program was
// built for (SONORVALE_TEST_COMPOSITOR), on a private runtime folder of this process, and one
// QApplication on it through Qt's Wayland platform, or, built with
// SONORVALE_TEST_QT_ON_XWAYLAND, through sway's XWayland as an X client. Without the
// compositor (or its XWayland) the application is offscreen and the tests skip themselves,
// saying why.

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "tests/gui/wayland_session.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {
namespace {
std::unique_ptr<HeadlessCompositor> compositor;

// Two outputs side by side, XWayland for X clients, and two of sway's own bindings that leave
// a mark when they run: the tests see whether Super and Alt+Tab reached sway or the lock.
constexpr const char* swayConfig = R"(output HEADLESS-1 position 0 0 resolution 1280x720
output HEADLESS-2 position 1280 0 resolution 1280x720
xwayland enable
bindsym Mod4+t exec touch "$XDG_RUNTIME_DIR/sway-ran-super-t"
bindsym Mod1+Tab exec touch "$XDG_RUNTIME_DIR/sway-ran-alt-tab"
)";
}  // namespace
HeadlessCompositor* waylandCompositor() {
    return compositor.get();
}
}  // namespace sonorvale::testing

int main(int argc, char** argv) {
    using sonorvale::testing::HeadlessCompositor;
    ::testing::InitGoogleTest(&argc, argv);
    sonorvale::testing::ensureRuntimeFolder();
    // Listing the tests (as CTest does to find them) needs no compositor.
    if (GTEST_FLAG_GET(list_tests)) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return RUN_ALL_TESTS();
    }
    static sonorvale::testing::TempDir folder;
    sonorvale::testing::compositor = std::make_unique<HeadlessCompositor>(
        *HeadlessCompositor::kindNamed(SONORVALE_TEST_COMPOSITOR), folder / "runtime",
        sonorvale::testing::swayConfig);
    sonorvale::testing::compositor->useForQt();
#ifdef SONORVALE_TEST_QT_ON_XWAYLAND
    const std::string xDisplay = sonorvale::testing::compositor->available()
                                     ? sonorvale::testing::compositor->xwaylandDisplay()
                                     : std::string();
    if (!xDisplay.empty()) {
        setenv("DISPLAY", xDisplay.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
#endif
    QApplication application(argc, argv);
    const int result = RUN_ALL_TESTS();
    QCoreApplication::sendPostedEvents();
    // Qt's Wayland platform says goodbye to the compositor as the application goes, and a
    // compositor stuck under load (KWin and sway, seen on a loaded two-core machine) can keep
    // it waiting for ever, well after every test has given its verdict. The verdict stands;
    // the process ends with it after a while, and ends the compositor first, whose destructor
    // would not run (sway runs as another user and would outlive the test).
    std::thread([result, compositorGroup = sonorvale::testing::compositor->processGroup()] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::fputs("the Wayland session did not end within 30 s; ending with the tests' result\n",
                   stderr);
        if (compositorGroup > 0) ::kill(-compositorGroup, SIGKILL);
        std::_Exit(result);
    }).detach();
    return result;
}
