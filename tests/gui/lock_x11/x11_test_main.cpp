// Test entry for the lock on a real X server: a private Xvfb for this process, Qt on it
// through xcb, and no session bus (tests that need one start their own). Run as
// "--hold-key-guard GUARDIAN" it is instead a program that engages the key guard, says
// "engaged", and releases it when its standard input gets a line or ends, unless it is killed
// first: it says "released" once the guardian is gone, or, told "quit", ends at once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "student/platform/server_key_guard.hpp"
#include "tests/gui/lock_x11/x11_test_support.hpp"
#include "tests/support/private_x_server.hpp"
#include "tests/support/test_environment.hpp"

namespace {

int holdKeyGuard(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    sonorvale::student::XkbServerKeyGuard guard(QString::fromLocal8Bit(argv[2]));
    guard.engage();
    if (!QTest::qWaitFor([&] { return guard.engaged(); }, 5000)) return 1;
    std::printf("engaged\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        input.setEnabled(false);
        char line[16] = {};
        const bool quitAtOnce =
            std::fgets(line, sizeof line, stdin) && std::strcmp(line, "quit\n") == 0;
        guard.release();
        if (!quitAtOnce && QTest::qWaitFor([&] { return !guard.releasing(); }, 10000))
            std::printf("released\n");
        std::fflush(stdout);
        application.quit();
    });
    return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--hold-key-guard") == 0) return holdKeyGuard(argc, argv);
    sonorvale::testing::ensureRuntimeFolder();
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    std::unique_ptr<sonorvale::testing::PrivateXServer> server;
    if (!listing) server = std::make_unique<sonorvale::testing::PrivateXServer>();
    const bool available = server && server->available();
    if (server) {
        server->useForQt("sonorvale-test-bus");
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    sonorvale::testing::xServerAvailable = available;
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work still posted (a renderer's last hold on display layers) runs now: destroyed with
    // the application instead, a layer's widget would wait on the lock Qt holds meanwhile.
    QCoreApplication::sendPostedEvents();
    return result;
}
