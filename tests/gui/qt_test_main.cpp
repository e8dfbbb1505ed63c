// Test entry for suites with real widgets: one QApplication on the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/test_environment.hpp"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    sonorvale::testing::ensureRuntimeFolder();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
