// A program that engages the key guard and is then killed or told to stop, for the tests of
// what the guard leaves behind. Usage: key_guard_holder GUARDIAN. It says "engaged" once the
// guard is engaged, and releases it when its standard input gets a line or ends, unless it is
// killed first: it says "released" once the guardian is gone, or, told "quit", ends at once.

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTest>
#include <cstdio>
#include <cstring>

#include "student/platform/server_key_guard.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    QCoreApplication application(argc, argv);
    sonorvale::student::XkbServerKeyGuard guard(QString::fromLocal8Bit(argv[1]));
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
