/*
 * Fills a folder with the directories that interrupted update scripts leave beside an installed
 * app, clears them, and compares the result with a table. Each entry states whether it should go,
 * and both the disk and the returned list are checked against that. What counts is the name, the
 * kind of entry, and whether its number belongs to a script still at work.
 */
#include "student/platform/interrupted_replacement.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/background_process.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

namespace fs = std::filesystem;

using sonorvale::testing::endedProcess;

TEST(InterruptedReplacement, RemovesWhatEndedScriptsLeftAndNothingElse) {
    sonorvale::testing::TempDir dir;
    const fs::path install = dir / "install/课堂同屏学生端.app";
    fs::create_directories(install / "Contents/MacOS");
    fs::create_directories(dir / "elsewhere");
    // A script still at work: its arguments name it, as the program starts it.
    sonorvale::testing::BackgroundProcess running(
        "/bin/sh", {"-c", "while :; do sleep 0.1; done", "sonorvale-update"});
    const std::string ended = std::to_string(endedProcess());
    // The test's own process is alive throughout, so a check for a living process is not enough:
    // it must also be an update script for its directory to be kept.
    const std::string otherProgram = std::to_string(::getpid());  // a pid that is no script
    const std::string stem = install.string();
    struct Entry {
        std::string name;
        bool link;
        bool removed;
    };
    // The kept entries each break one condition: a script still running, a link instead of a
    // directory, a suffix that is no number, and another app's name before the suffix.
    const Entry entries[] = {
        {stem + ".new-" + ended, false, true},
        {stem + ".old-" + ended, false, true},
        {stem + ".new-" + otherProgram, false, true},
        {stem + ".new-" + std::to_string(running.pid()), false, false},
        {stem + ".old-" + ended + "0", true, false},
        {stem + ".new-copy", false, false},
        {(dir / "install/其他.app.new-").string() + ended, false, false},
    };
    for (const auto& entry : entries) {
        if (entry.link) {
            // If the link were followed, the folder it points to would be emptied or removed. The
            // last check confirms that it survives.
            fs::create_directory_symlink(dir / "elsewhere", entry.name);
        } else {
            fs::create_directories(fs::path(entry.name) / "Contents/MacOS");
        }
    }

    auto removed = InterruptedReplacement::clear(install);
    // The order in which a folder lists its entries is not fixed, so both lists are sorted before
    // they are compared.
    std::ranges::sort(removed);
    std::vector<std::string> expected;
    for (const auto& entry : entries) {
        // symlink_status looks at the link itself, where exists would report on its target.
        EXPECT_EQ(fs::symlink_status(entry.name).type() == fs::file_type::not_found, entry.removed)
            << entry.name;
        // The returned list holds bare file names, not full paths.
        if (entry.removed) expected.push_back(fs::path(entry.name).filename().string());
    }
    std::ranges::sort(expected);
    EXPECT_EQ(removed, expected);
    EXPECT_TRUE(fs::exists(install / "Contents/MacOS"));
    EXPECT_TRUE(fs::exists(dir / "elsewhere"));
}

}  // namespace
}  // namespace sonorvale::student
