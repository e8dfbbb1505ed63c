/*
 * Checks the lock that lets a single instance run: a second attempt on a held path fails and can
 * read the holder's process id, and the default path follows the environment. The parameterised
 * test points HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME and TMPDIR into a scratch folder, so the lock
 * and its folder are made there and not among the user's own files.
 */
#include "student/platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::ScopedEnv;
using sonorvale::testing::TempDir;

TEST(SingleInstance, OnlyTheFirstHolderGetsTheLockAndTheOthersLearnWhoHasIt) {
    TempDir dir;
    QString path = QString::fromStdString((dir / "student.lock").string());
    SingleInstance first(path);
    SingleInstance second(path);
    EXPECT_TRUE(first.tryAcquire());
    // Both objects live in one process, so the lock has to exclude a second holder even when the
    // process id is the same.
    EXPECT_FALSE(second.tryAcquire());
    EXPECT_EQ(second.holderPid(), ::getpid());
}

struct LockPlace {
    const char* name;
    // "@" stands for the test's folder; nullptr leaves the variable unset.
    const char* runtime;
    const char* cache;
    const char* expectedFolder;  // in the test's folder
    bool folderMade;             // by the lock, 0700
    friend void PrintTo(const LockPlace& place, std::ostream* out) { *out << place.name; }
};

class SingleInstancePlace : public ::testing::TestWithParam<LockPlace> {};

TEST_P(SingleInstancePlace, LiesInAFolderOnlyThisUserCanWrite) {
    const LockPlace& place = GetParam();
    TempDir dir;
    // Made beforehand so that @/run exists; @/gone stays missing, which must lead to the cache
    // folder instead.
    std::filesystem::create_directories(dir / "run");
    // Keeps an unset variable apart from an empty one: nullptr gives nullopt, while "" is passed
    // on as a set but empty value. "@/run" becomes the scratch folder's path followed by /run.
    auto inDir = [&](const char* relative) -> std::optional<std::string> {
        if (!relative) return std::nullopt;
        std::string value = relative;
        if (value.starts_with('@')) value.replace(0, 1, dir.path().string());
        return value;
    };
    ScopedEnv home("HOME", (dir / "home").string());
    ScopedEnv runtime("XDG_RUNTIME_DIR", inDir(place.runtime));
    ScopedEnv cache("XDG_CACHE_HOME", inDir(place.cache));
    ScopedEnv tmp("TMPDIR", (dir / "tmp").string());

    const auto expected = dir / place.expectedFolder / "sonorvale-student.lock";
    EXPECT_EQ(SingleInstance::defaultLockPath().toStdString(), expected.string());
    SingleInstance lock;
    ASSERT_TRUE(lock.tryAcquire());
    struct stat file {};
    ASSERT_EQ(::stat(expected.c_str(), &file), 0);
    // The mask 07777 also covers the set-id and sticky bits, so none of them may be set either.
    EXPECT_EQ(file.st_mode & 07777, 0600u) << "the lock file is the user's alone";
    // The runtime folder is made by the test, with the mode the umask leaves, so its mode would
    // say nothing about the lock.
    if (place.folderMade) {
        struct stat info {};
        ASSERT_EQ(::stat(expected.parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
}

// A relative XDG_CACHE_HOME counts as unset: the lock then goes below HOME, in .cache.
INSTANTIATE_TEST_SUITE_P(
    Environments, SingleInstancePlace,
    ::testing::Values(LockPlace{"RuntimeFolder", "@/run", "@/cache", "run", false},
                      LockPlace{"CacheHome", nullptr, "@/cache", "cache/Sonorvale", true},
                      LockPlace{"EmptyRuntime", "", "@/cache", "cache/Sonorvale", true},
                      LockPlace{"MissingRuntime", "@/gone", "@/cache", "cache/Sonorvale", true},
                      LockPlace{"HomeCache", nullptr, nullptr, "home/.cache/Sonorvale", true},
                      LockPlace{"RelativeCacheHome", nullptr, "relative/cache",
                                "home/.cache/Sonorvale", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale::student
