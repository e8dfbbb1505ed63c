/*
 * Checks the per-user temporary folder on the real file system, with HOME and TMPDIR pointing into
 * a TempDir. The folder is handed out again as long as it is intact, private and in the right
 * place; otherwise the next call makes another one.
 */
#include "core/support/private_temporary_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// The folder's mode and owner as lstat sees them (never through a link).
void expectPrivate(const fs::path& folder) {
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask 07777 includes the setuid, setgid and sticky bits, so 0700 has to match with none
    // of them set.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

class PrivateTemporaryFolderTest : public ::testing::Test {
  protected:
    // Declared first because the variables below take their values from it; it is also destroyed
    // last, after they have gone.
    TempDir dir;
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv cache{"XDG_CACHE_HOME", std::nullopt};
    ScopedEnv tmp{"TMPDIR", (dir / "tmp").string()};
};

TEST_F(PrivateTemporaryFolderTest, IsAnUnpredictableOwnerOnlyFolderKeptWhileItLasts) {
    fs::create_directories(dir / "tmp");
    auto first = PrivateTemporaryFolder::get();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->parent_path(), dir / "tmp");
    EXPECT_TRUE(PrivateTemporaryFolder::isFolderName(first->filename().string()));
    expectPrivate(*first);
    EXPECT_EQ(PrivateTemporaryFolder::get(), first);

    // Gone, or no longer a folder of this user's alone: a new one is made.
    for (const auto& replace :
         {+[](const fs::path& path) { fs::remove_all(path); },
          +[](const fs::path& path) { fs::permissions(path, fs::perms(0755)); },
          +[](const fs::path& path) {
              // The link leads to a real directory, so a check that follows links would accept it.
              // Only looking at the link itself, as lstat does, shows that the folder was
              // replaced.
              fs::remove_all(path);
              fs::create_directory_symlink(path.parent_path(), path);
          }}) {
        auto before = PrivateTemporaryFolder::get();
        ASSERT_TRUE(before);
        replace(*before);
        auto after = PrivateTemporaryFolder::get();
        ASSERT_TRUE(after) << after.error();
        // After the mode change the old folder still exists, and even then it is not repaired and
        // reused: a new path is returned.
        EXPECT_NE(after, before);
        expectPrivate(*after);
    }
}

TEST_F(PrivateTemporaryFolderTest, FollowsTheTemporaryFolderAndFallsBackToTheCache) {
    fs::create_directories(dir / "other");
    // Takes over from the fixture's TMPDIR until the test ends.
    ScopedEnv elsewhere("TMPDIR", (dir / "other").string());
    auto moved = PrivateTemporaryFolder::get();
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved->parent_path(), dir / "other");

    // The folder under "other" is still intact, yet it is given up because TMPDIR changed.
    // "missing" does not exist, so the cache under HOME is used, and the parents that the test did
    // not create are made on the way.
    ScopedEnv missing("TMPDIR", (dir / "missing").string());
    auto fallback = PrivateTemporaryFolder::get();
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_EQ(fallback->parent_path(), dir / "home/.cache/Sonorvale");
    expectPrivate(*fallback);
}

}  // namespace
}  // namespace sonorvale
