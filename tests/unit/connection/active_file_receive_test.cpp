#include "student/connection/active_file_receive.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/support/crypto.hpp"
#include "core/support/file_size_signal.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using testing::TempDir;

ActiveFileReceive::Offer offer(std::string sha256 = std::string(64, 'a')) {
    return {.transferId = "transfer-1",
            .cleanName = "lesson.pdf",
            .totalSize = 6,
            .expectedSha256 = std::move(sha256),
            .mode = "save",
            .manifest = std::nullopt};
}

std::size_t filesIn(const TempDir& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                  std::filesystem::directory_iterator()));
}

TEST(ActiveFileReceive, BufferIsAnOwnerOnlyPartFileInTheGivenFolder) {
    TempDir dir;
    auto receive =
        ActiveFileReceive::create(offer(" \tABCDEF" + std::string(58, '0') + "\n"), dir.path());
    ASSERT_TRUE(receive);
    auto path = (*receive)->tempPath();
    EXPECT_EQ(path.parent_path(), dir.path());
    EXPECT_TRUE(path.filename().string().starts_with("sonorvale-rx-"));
    EXPECT_EQ(path.extension(), ".part");
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ((*receive)->expectedSha256(), "abcdef" + std::string(58, '0'));
}

TEST(ActiveFileReceive, AppendedBytesAreHashedAndCounted) {
    TempDir dir;
    auto receive = ActiveFileReceive::create(offer(), dir.path());
    ASSERT_TRUE(receive);
    ASSERT_TRUE((*receive)->append(asBytes("abc")));
    ASSERT_TRUE((*receive)->append(asBytes("def")));
    EXPECT_EQ((*receive)->received(), 6);
    EXPECT_EQ((*receive)->finishWriting(), Crypto::sha256Hex(asBytes("abcdef")));
    auto target = dir / "lesson.pdf";
    ASSERT_TRUE((*receive)->moveTo(target));
    receive->reset();  // a moved file is no longer the receive's to delete
    EXPECT_EQ(testing::readFile(target), "abcdef");
    EXPECT_EQ(filesIn(dir), 1u);
}

TEST(ActiveFileReceive, EveryOtherEndDeletesTheBuffer) {
    TempDir dir;
    {
        auto dropped = ActiveFileReceive::create(offer(), dir.path());
        ASSERT_TRUE(dropped);
        ASSERT_TRUE((*dropped)->append(asBytes("abc")));
    }
    EXPECT_EQ(filesIn(dir), 0u);

    auto cleaned = ActiveFileReceive::create(offer(), dir.path());
    ASSERT_TRUE(cleaned);
    (*cleaned)->cleanup();
    (*cleaned)->cleanup();
    EXPECT_EQ(filesIn(dir), 0u);

    auto failedMove = ActiveFileReceive::create(offer(), dir.path());
    ASSERT_TRUE(failedMove);
    EXPECT_FALSE((*failedMove)->moveTo(dir / "missing" / "lesson.pdf"));
    failedMove->reset();
    EXPECT_EQ(filesIn(dir), 0u);
}

TEST(ActiveFileReceive, AFileSizeLimitRefusesTheFileLikeAFullDiskAndTheProcessGoesOn) {
    TempDir dir;
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileSizeSignal::catchAndIgnore();
        auto receive = ActiveFileReceive::create(offer(), dir.path());
        if (!receive) ::_exit(10);
        const Bytes chunk(48 * 1024, 0x5a);
        if (!(*receive)->append(chunk)) ::_exit(11);
        auto refused = (*receive)->append(chunk);
        ::_exit(!refused && refused.error() == "磁盘空间不足" ? 0 : 12);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no buffer, 11: a write below the limit failed, "
                                         "12: a write past it was not refused";
}

TEST(ActiveFileReceive, MissingFolderIsAnError) {
    TempDir dir;
    auto receive = ActiveFileReceive::create(offer(), dir / "missing");
    ASSERT_FALSE(receive);
    EXPECT_NE(receive.error().find("missing"), std::string::npos);
}

}  // namespace
}  // namespace sonorvale
