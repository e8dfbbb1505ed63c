/*
 * Checks that moving a received file keeps its bytes and mode, and that a failed move harms
 * neither source nor target. A rename cannot cross file systems, so the tests look for a second
 * one at /dev/shm and use it when it exists. The first test falls back to the local move alone,
 * the second is skipped, and the last checks the journal entry for a missing source.
 */
#include "student/connection/file_move.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/support/crypto.hpp"
#include "tests/support/captured_log.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A folder on /dev/shm when that is another file system than the temporary folder.
std::optional<std::filesystem::path> folderOnAnotherFileSystem(const TempDir& here) {
    struct stat shm {
    }, local{};
    // Equal device numbers mean one file system, where the move would not exercise the crossing
    // case.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(here.path().c_str(), &local) != 0 ||
        shm.st_dev == local.st_dev) {
        return std::nullopt;
    }
    // The random name keeps parallel runs apart. The caller has to remove the folder, since no
    // TempDir owns it.
    auto folder = std::filesystem::path("/dev/shm") / ("sonorvale-test-" + Crypto::randomUuid());
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(FileMove, MovesWithinAndAcrossFileSystemsKeepingContentsAndMode) {
    TempDir dir;
    auto other = folderOnAnotherFileSystem(dir);
    std::vector<std::filesystem::path> targets{dir / "moved.pdf"};
    if (other) targets.push_back(*other / "moved.pdf");
    for (const auto& target : targets) {
        SCOPED_TRACE(target.string());
        // Written anew for each target, because a successful move takes the source away.
        auto source = dir / "received.part";
        // The distinct ending after 300,000 equal bytes shows a lost or misplaced tail when the
        // contents are compared.
        writeFile(source, std::string(300'000, 'x') + "end");
        // Mode 0600 is narrower than what new files usually get, so a copy that did not carry the
        // mode over would show.
        std::filesystem::permissions(source, std::filesystem::perms(0600));
        ASSERT_TRUE(FileMove::move(source, target));
        EXPECT_FALSE(std::filesystem::exists(source));
        EXPECT_EQ(readFile(target), std::string(300'000, 'x') + "end");
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    if (other) std::filesystem::remove_all(*other);
}

TEST(FileMove, FailureAcrossFileSystemsLeavesTheSourceAndNoPartialTarget) {
    TempDir dir;
    auto other = folderOnAnotherFileSystem(dir);
    if (!other) GTEST_SKIP() << "no second file system at /dev/shm";
    auto source = dir / "received.part";
    writeFile(source, "contents");
    // An existing file at the target makes the move fail, and its contents must survive along with
    // the source.
    auto taken = *other / "taken.pdf";
    writeFile(taken, "someone else's");
    auto moved = FileMove::move(source, taken);
    EXPECT_FALSE(moved);
    EXPECT_EQ(readFile(source), "contents");
    EXPECT_EQ(readFile(taken), "someone else's");
    // A missing target folder is an error too; the move must not create it.
    EXPECT_FALSE(FileMove::move(source, *other / "missing-folder" / "x.pdf"));
    EXPECT_FALSE(std::filesystem::exists(*other / "missing-folder"));
    std::filesystem::remove_all(*other);
}

TEST(FileMove, MissingSourceIsAnErrorTheJournalKeepsTheSystemsWords) {
    TempDir dir;
    // Captures the log from before the move, so the comparison below covers each line the move
    // writes.
    testing::CapturedLog journal;
    auto moved = FileMove::move(dir / "absent.part", dir / "target.pdf");
    ASSERT_FALSE(moved);
    EXPECT_FALSE(std::filesystem::exists(dir / "target.pdf"));
    EXPECT_EQ(journal.lines(),
              (std::vector<testing::CapturedLog::Line>{
                  {Log::Area::connection, Log::Level::info,
                   "moving a received file failed: " + (dir / "target.pdf").string() +
                       ": No such file or directory"}}));
}

}  // namespace
}  // namespace sonorvale
