/*
 * Checks the autostart entry that starts the program at login, both as a file and as text.
 * Enabling writes the file, disabling takes the effect away, and the state is read back from what
 * the file says. The command line has to survive the desktop's own quoting, and a file that exists
 * but is hidden counts as off.
 */
#include "student/platform/login_item.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::TempDir;

TEST(XdgAutostartLoginItem, WritesAndRemovesTheAutostartEntry) {
    TempDir dir;
    // The autostart folder does not exist yet, so enable has to create it. The space in the
    // program's path is why the Exec value must be quoted.
    XdgAutostartLoginItem item(dir / "autostart", "/opt/课堂 同屏/bin/sonorvale-student");
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.enable());
    EXPECT_TRUE(item.isEnabled());
    auto text = sonorvale::testing::readFile(dir / "autostart/sonorvale-student.desktop");
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/课堂 同屏/bin/sonorvale-student\"\n"), std::string::npos);
    ASSERT_TRUE(item.disable());
    EXPECT_FALSE(item.isEnabled());
}

TEST(XdgAutostartLoginItem, EscapesCharactersTheDesktopWouldInterpret) {
    XdgAutostartLoginItem item("/x", "/a$b\"c\\d%e");
    EXPECT_NE(item.entryText().find("Exec=\"/a\\\\$b\\\\\"c\\\\\\\\d%%e\"\n"), std::string::npos)
        << item.entryText();
}

TEST(XdgAutostartLoginItem, AnEntrySwitchedOffByTheDesktopCountsAsDisabled) {
    TempDir dir;
    XdgAutostartLoginItem item(dir.path(), "/usr/bin/sonorvale-student");
    sonorvale::testing::writeFile(item.entryPath(), "[Desktop Entry]\nHidden=true\n");
    EXPECT_FALSE(item.isEnabled());
}

}  // namespace
}  // namespace sonorvale::student
