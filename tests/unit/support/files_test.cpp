/*
 * Checks writing and reading on real files in a temporary folder, and how the user's folders are
 * derived from environment variables and the desktop settings file. Each test has a TempDir of its
 * own, and ScopedEnv objects put the variables into the state the test needs.
 */
#include "core/support/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/support/user_dirs.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using testing::TempDir;

TEST(Files, AtomicWriteReplacesTargetAndKeepsModes) {
    TempDir dir;
    auto target = dir / "a.json";
    ASSERT_TRUE(Files::writeAtomically(target, "old"));
    // The second write meets an existing target. Its mode must be the one passed here, whatever
    // mode the first write left.
    ASSERT_TRUE(Files::writeAtomically(target, "new", std::filesystem::perms(0600)));
    EXPECT_EQ(testing::readFile(target), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.json.tmp"));
    struct stat info {};
    ::stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Files, FailedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    auto target = dir / "config.json";
    ASSERT_TRUE(Files::writeAtomically(target, "old contents"));
    // A directory in the way of the temporary sibling makes the write fail before the rename.
    std::filesystem::create_directory(dir / "config.json.tmp");
    // A non-empty directory cannot be removed by a plain remove, so the obstacle also survives an
    // attempt to clear the temporary name first.
    std::filesystem::create_directory(dir / "config.json.tmp" / "keep");
    auto result = Files::writeAtomically(target, "new");
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    EXPECT_EQ(testing::readFile(target), "old contents");
}

TEST(Files, ReadsAndReportsMissingFiles) {
    TempDir dir;
    auto missing = Files::readAll(dir / "none");
    ASSERT_FALSE(missing);
    // The message has to contain the path, so that a reader can tell which file was missing.
    EXPECT_NE(missing.error().find("none"), std::string::npos);
    ASSERT_TRUE(Files::createDirectories(dir / "x/y/z"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y/z"));
}

TEST(UserDirs, FollowXdgSettings) {
    TempDir dir;
    testing::ScopedEnv home("HOME", dir.path().string());
    // With this variable unset, the configuration folder falls back to .config under HOME.
    testing::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    testing::ScopedEnv tmp("TMPDIR", std::nullopt);
    EXPECT_EQ(UserDirs::sonorvaleFolder(), dir.path() / ".config/Sonorvale");
    EXPECT_EQ(UserDirs::desktop(), dir.path() / "Desktop");
    EXPECT_EQ(UserDirs::temporary(), "/tmp");

    std::filesystem::create_directories(dir / ".config");
    // Until this file exists the desktop is HOME/Desktop. Its entry then wins, and the literal
    // $HOME inside the value is expanded.
    testing::writeFile(dir / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    EXPECT_EQ(UserDirs::desktop(), dir.path() / "桌面");

    // This second guard on the same variable is destroyed before `config`, since locals go in
    // reverse order.
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "cfg").string());
    EXPECT_EQ(UserDirs::sonorvaleFolder(), dir.path() / "cfg/Sonorvale");
}

}  // namespace
}  // namespace sonorvale
