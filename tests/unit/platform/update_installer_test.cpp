// Applying an update on disk: unpacking archives with their permissions and nothing outside
// the working folder, within the caps and only while every write succeeds, and the replacement
// script swapping, restoring and relaunching an install in a scratch folder with stand-in
// programs.

#include "student/platform/update_installer.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "core/support/file_size_signal.hpp"
#include "student/platform/archive_unpacker.hpp"
#include "student/platform/update_disk_space.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

namespace fs = std::filesystem;
using sonorvale::testing::readFile;
using sonorvale::testing::runCommand;
using sonorvale::testing::shellQuoted;
using sonorvale::testing::writeFile;

// The trailing slash makes this a folder entry in an archive, and lets a member's path be formed
// by appending to it.
const std::string app = "课堂同屏学生端.app/";
const std::string executable = app + "Contents/MacOS/SonorvaleStudent";

// Builds an archive with a script, as the tests need entries that ordinary tools would not write.
// The ASSERT leaves only this helper, so after a failure the calling test still runs on, already
// marked as failed.
void makeZip(const fs::path& out, const std::vector<std::string>& entries) {
    std::string command =
        "python3 " +
        shellQuoted(sonorvale::testing::sourceDir() / "tests/unit/platform/make_zip.py") + " " +
        shellQuoted(out);
    // Quoted because entries hold characters such as >, | and *, which the shell would otherwise
    // act on.
    for (const auto& entry : entries) command += " " + shellQuoted(entry);
    auto made = runCommand(command);
    ASSERT_EQ(made.exitCode, 0) << made.output;
}

// Surveys, then unpacks what the survey accepted, as installing an update does.
std::expected<void, ArchiveUnpacker::Failure> unpackAll(const fs::path& archive,
                                                        const fs::path& folder) {
    auto contents = ArchiveUnpacker::survey(archive);
    // A refused survey returns here, before unpack is called, so nothing has been written by then.
    if (!contents) return std::unexpected(contents.error());
    return ArchiveUnpacker::unpack(archive, folder, *contents);
}

// Counts files, folders and links at every depth. The iterator does not enter linked folders, and
// it throws when the folder itself is missing.
std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(folder),
                                                  fs::recursive_directory_iterator()));
}

// The good bundle proves that modes and links inside the bundle come through; the other cases each
// hold one entry that leads out and must be refused as a whole.
TEST(ArchiveUnpacking, KeepsPermissionsAndRefusesEntriesLeadingOut) {
    using Kind = ArchiveUnpacker::Failure::Kind;
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::optional<Kind> failure;
    };
    // A link's target counts from the folder holding the link. From Contents/Resources, ../MacOS
    // stays inside the bundle. From the bundle folder, ../../.. passes the working folder, then
    // the scratch folder, and ends above both.
    const Case cases[] = {
        {"good bundle",
         {app, executable + "=#!/bin/sh\n",
          app + "Contents/Resources/icon->../MacOS/SonorvaleStudent"},
         std::nullopt},
        {"parent folder", {app, "../escaped=x"}, Kind::refused},
        {"parent inside a path", {app + "../../escaped=x"}, Kind::refused},
        {"absolute path", {"/tmp/sonorvale-escaped=x"}, Kind::refused},
        {"link to an absolute target", {app + "etc->/etc"}, Kind::refused},
        {"link climbing out", {app + "up->../../.."}, Kind::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sonorvale::testing::TempDir dir;
        fs::create_directories(dir / "work");
        makeZip(dir / "update.zip", c.entries);
        auto unpacked = unpackAll(dir / "update.zip", dir / "work");
        if (!c.failure) {
            ASSERT_TRUE(unpacked) << unpacked.error().detail;
            auto perms = fs::status(dir / "work" / executable).permissions();
            EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
            // The link must arrive as a link, not as a copy of the program it points to.
            EXPECT_TRUE(fs::is_symlink(dir / "work" / (app + "Contents/Resources/icon")));
        } else {
            ASSERT_FALSE(unpacked);
            EXPECT_EQ(unpacked.error().kind, *c.failure) << unpacked.error().detail;
            // In most of these cases a valid folder entry comes before the bad one, so an empty
            // folder shows that every entry was checked before the first was written.
            EXPECT_EQ(entriesIn(dir / "work"), 0u) << "refused before anything is written";
        }
        // Both parent cases would land here: ../escaped climbs out of work once, and the longer
        // path first leaves the bundle folder and then work.
        EXPECT_FALSE(fs::exists(dir / "escaped"));
        EXPECT_FALSE(fs::exists("/tmp/sonorvale-escaped"));
    }
}

// Two outcomes are accepted: the archive is refused, or the entry becomes a regular file. A pipe
// must not appear in either, since opening one can block.
TEST(ArchiveUnpacking, ASpecialFileIsNeverMade) {
    sonorvale::testing::TempDir dir;
    makeZip(dir / "update.zip", {app, app + "pipe|fifo"});
    auto unpacked = unpackAll(dir / "update.zip", dir.path());
    EXPECT_FALSE(fs::is_fifo(dir / (app + "pipe")));
    if (unpacked) {
        EXPECT_TRUE(fs::is_regular_file(dir / (app + "pipe")));
    }
}

TEST(ArchiveUnpacking, AFileThatIsNoArchiveCannotBeOpened) {
    sonorvale::testing::TempDir dir;
    writeFile(dir / "update.zip", "not a zip");
    auto unpacked = unpackAll(dir / "update.zip", dir.path());
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().kind, ArchiveUnpacker::Failure::Kind::unreadable);
    // A missing archive has to come back as a failure too, not as an exception; its kind is left
    // open.
    EXPECT_FALSE(unpackAll(dir / "missing.zip", dir.path()));
}

TEST(ArchiveUnpacking, WhatAnArchiveUnpacksToIsCapped) {
    using Kind = ArchiveUnpacker::Failure::Kind;
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        Kind failure;
    };
    // The number after * is the real size and the one after @ the size the header gives. So "big"
    // holds 1000 bytes but claims 3 GiB, and is too large by its claim alone, while "bomb" claims
    // 10 bytes and holds 3000000.
    const Case cases[] = {
        {"more entries than the cap", {app, app + "file#20000"}, Kind::tooLarge},
        {"more bytes than the cap", {app, app + "big*1000@3221225472"}, Kind::tooLarge},
        // What a deflated file really holds only shows while it is unpacked.
        {"more bytes than its header says", {app, app + "bomb*3000000@10"}, Kind::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sonorvale::testing::TempDir dir;
        fs::create_directories(dir / "work");
        makeZip(dir / "update.zip", c.entries);
        auto unpacked = unpackAll(dir / "update.zip", dir / "work");
        ASSERT_FALSE(unpacked);
        EXPECT_EQ(unpacked.error().kind, c.failure) << unpacked.error().detail;
        // Adds up what reached the disk despite the failure. The limit of 10 is the size the
        // bomb's header claims: unpacking may write that much before it notices more, but not
        // beyond it.
        std::uintmax_t written = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "work")) {
            if (entry.is_regular_file()) written += entry.file_size();
        }
        EXPECT_LE(written, 10u);
    }
}

// The digits after % are the mode stored in the archive. Only the lowest nine bits may survive:
// 4755 becomes 0755, 2750 becomes 0750 and 1700 becomes 0700.
TEST(ArchiveUnpacking, DropsSetIdAndStickyBitsAndKeepsTheExecuteBits) {
    sonorvale::testing::TempDir dir;
    makeZip(dir / "update.zip", {app, app + "setuid%4755=x", app + "setgid%2750=x",
                                 app + "sticky%1700=x", app + "plain%0644=x"});
    ASSERT_TRUE(unpackAll(dir / "update.zip", dir.path()));
    const std::pair<const char*, fs::perms> expected[] = {
        {"setuid", fs::perms(0755)},
        {"setgid", fs::perms(0750)},
        {"sticky", fs::perms(0700)},
        {"plain", fs::perms(0644)},
    };
    for (const auto& [name, perms] : expected) {
        // Compares the whole mode, which includes the set-id and sticky bits, so a bit left over
        // fails the test.
        EXPECT_EQ(fs::status(dir / app / name).permissions(), perms) << name;
    }
}

// Runs `body` in a child process and gives its exit status, or -1 when it did not exit.
int inChild(const std::function<int()>& body) {
    // The child can lower its limits or change its mounts without touching the test process. It
    // ends with _exit, which skips exit handlers and the flushing of buffers copied from the
    // parent. Assertions made in it would not reach the parent, so the body reports through its
    // exit status.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status; -1 cannot be mistaken for one, as those run
    // from 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What unpacking an archive holding a 2 MiB program into `folder` gives, as an exit status.
int unpackingFails(const fs::path& archive, const fs::path& folder, int expectedError) {
    // Returns 0 only for a failed write with the expected errno. 10 means that unpacking
    // succeeded, 11 another kind of failure and 12 a failed write with a different errno.
    auto unpacked = unpackAll(archive, folder);
    if (unpacked) return 10;
    if (unpacked.error().kind != ArchiveUnpacker::Failure::Kind::writeFailed) return 11;
    return unpacked.error().error == expectedError ? 0 : 12;
}

TEST(ArchiveUnpacking, AFileSizeLimitFailsTheWriteAndTheProgramGoesOn) {
    sonorvale::testing::TempDir dir;
    fs::create_directories(dir / "work");
    // Made before the child sets its limit, so the limit affects unpacking only.
    makeZip(dir / "update.zip", {app, executable + "*2097152"});
    const int status = inChild([&] {
        // The program of 2 MiB is eight times the limit of 256 KiB, so a write must hit it. The
        // hard limit is lowered too, which an ordinary process cannot undo; that is one reason to
        // do it in a child.
        const rlimit limit{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Has to come before unpacking: crossing the limit raises SIGXFSZ, which by default ends
        // the process. With the signal handled, the write returns EFBIG instead.
        FileSizeSignal::catchAndIgnore();
        return unpackingFails(dir / "update.zip", dir / "work", EFBIG);
    });
    EXPECT_EQ(status, 0) << "10: unpacked, 11/12: another failure, -1: ended by a signal";
}

TEST(ArchiveUnpacking, AFullDiskFailsTheWrite) {
    sonorvale::testing::TempDir dir;
    fs::create_directories(dir / "small");
    makeZip(dir / "update.zip", {app, executable + "*2097152"});
    // A 1 MiB file system of its own, in a mount namespace only the child sees.
    const int status = inChild([&] {
        // The order matters. The child first gets its own mount namespace, then makes all mounts
        // private so that nothing spreads back, and only then mounts the small file system. It
        // vanishes with the child, so the scratch folder can be deleted.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=1m") != 0) {
            return 77;
        }
        return unpackingFails(dir / "update.zip", dir / "small", ENOSPC);
    });
    // 77 lies apart from the codes of unpackingFails, so a missing privilege skips the test and
    // cannot pass for a result.
    if (status == 77) GTEST_SKIP() << "no private mounts here (needs root)";
    EXPECT_EQ(status, 0) << "10: unpacked, 11/12: another failure, -1: ended by a signal";
}

TEST(UpdateDiskSpace, BothCopiesMustFitWithAMargin) {
    sonorvale::testing::TempDir dir;
    fs::create_directories(dir / "unpack");
    fs::create_directories(dir / "install");
    // Measured on the file system in use, so the sizes below adapt to the machine.
    const auto free = fs::space(dir.path()).available;
    ASSERT_GT(free, 2 * UpdateDiskSpace::marginBytes) << "the test needs some free space";
    // Both folders share one file system, so its free space has to hold the unpacked copy and the
    // installed copy together. An empty result means there is enough.
    auto needs = [&](std::uint64_t bytes) {
        return UpdateDiskSpace::shortfall({.entries = 0, .bytes = bytes}, dir / "unpack",
                                          dir / "install");
    };
    EXPECT_FALSE(needs(1 << 20));
    // One copy would fit, but both live on this one file system.
    auto missing = needs((free - UpdateDiskSpace::marginBytes) * 3 / 4);
    // With 1000 free and a margin of 200, for example, the size is 600. One copy and the margin
    // take 800 and would fit; two copies and the margin take 1400 and do not.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->folder, dir / "unpack");
    EXPECT_GT(missing->needed, missing->available);
    // Four times the free space fails even for a single copy.
    EXPECT_TRUE(needs(free * 4));
}

// An install whose executable, a stand-in, writes which version started and from where.
void makeInstall(const fs::path& bundle, const std::string& version, bool executableBit = true) {
    const fs::path program = bundle / "Contents/MacOS/SonorvaleStudent";
    fs::create_directories(program.parent_path());
    // The line is appended, so a second start would show as a second line. $0 records the path it
    // was started from, which tells the installed copy from the one in the working folder.
    writeFile(program, "#!/bin/sh\necho \"" + version + " $0\" >> \"$SONORVALE_TEST_STARTED\"\n");
    // Without the execute bit the program cannot be started, not even by root.
    fs::permissions(program, executableBit ? fs::perms::owner_all : fs::perms::owner_read);
}

// Polls until the file has content and gives an empty string once the limit has passed, so the
// caller's comparison fails and the test does not hang.
std::string waitForContents(const fs::path& file, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Takes the error while the file does not exist yet; the overload without it would throw.
        std::error_code missing;
        if (auto size = fs::file_size(file, missing); !missing && size > 0) {
            // The file may be seen between its first bytes and its last, so the writer gets a
            // moment to finish.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return readFile(file);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

fs::path exchangeProgram() {
    return sonorvale::testing::binaryDir() / "student/app" / UpdateInstaller::exchangeProgramName;
}

TEST(ReplacementScript, SwapsAfterTheOldProcessExitsOrRestoresTheOldInstall) {
    enum class Exchange { real, fails, refusedByTheFileSystem };
    struct Case {
        const char* name;
        bool newIsExecutable;
        Exchange exchange;
        bool finalRenameFails;
        // The version that must be in place and relaunched at the end.
        std::string started;
    };
    // The final rename is made to fail only where the exchange is refused, because renaming is the
    // way taken then. The old install must come back from it.
    const Case cases[] = {
        {"swapped", true, Exchange::real, false, "new"},
        {"new install not executable", false, Exchange::real, false, "old"},
        {"exchange fails", true, Exchange::fails, false, "old"},
        {"renamed where the file system cannot exchange", true, Exchange::refusedByTheFileSystem,
         false, "new"},
        {"final rename fails", true, Exchange::refusedByTheFileSystem, true, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sonorvale::testing::TempDir dir;
        const fs::path installed = dir / "install/课堂同屏学生端.app";
        makeInstall(installed, "old");
        makeInstall(dir / "work/课堂同屏学生端.app", "new", c.newIsExecutable);
        writeFile(dir / "update.zip", "archive");
        // Stand-ins first on PATH: an mv that cannot rename the staged copy into place, and an
        // exchange that fails or that the file system refuses.
        fs::create_directories(dir / "bin");
        writeFile(dir / "bin/mv",
                  c.finalRenameFails
                      ? "#!/bin/sh\ncase \"$1\" in *.new-*) exit 1;; esac\nexec /bin/mv \"$@\"\n"
                      : "#!/bin/sh\nexec /bin/mv \"$@\"\n");
        fs::permissions(dir / "bin/mv", fs::perms::owner_all);
        writeFile(dir / "bin/exchange",
                  c.exchange == Exchange::fails ? "#!/bin/sh\nexit 1\n" : "#!/bin/sh\nexit 3\n");
        fs::permissions(dir / "bin/exchange", fs::perms::owner_all);
        // Both variables must be set before the replacement starts, as the script and the program
        // it relaunches inherit them.
        sonorvale::testing::ScopedEnv path{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"};
        sonorvale::testing::ScopedEnv started{"SONORVALE_TEST_STARTED",
                                              (dir / "started.txt").string()};

        // Plays the running program. It lives 1.5 seconds, so the check after 0.7 seconds falls
        // well within its life.
        sonorvale::testing::BackgroundProcess oldProgram("/bin/sleep", {"1.5"});
        LinuxUpdateInstaller installer(c.exchange == Exchange::real ? exchangeProgram()
                                                                    : dir / "bin/exchange");
        ASSERT_TRUE(
            installer.startReplacement({installed, dir / "work/课堂同屏学生端.app", dir / "work",
                                        dir / "update.zip", oldProgram.pid()}));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_FALSE(fs::exists(dir / "started.txt")) << "nothing happens while it runs";
        // The only entry is the install itself; a staged copy beside it would make two.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "install"), {}), 1)
            << "no copying while the old process exists";
        // Also collects the ended process: until that is done its id still exists, and a script
        // waiting for the id to disappear would go on waiting.
        ASSERT_TRUE(oldProgram.waitForExit());

        const std::string line = waitForContents(dir / "started.txt", std::chrono::seconds(20));
        // Comparing the whole text checks three things: the right version started, it started
        // once, and it ran from the installed path.
        EXPECT_EQ(line, c.started + " " + (installed / "Contents/MacOS/SonorvaleStudent").string() +
                            "\n");
        // Looks at the installed file too, so that a relaunched version differing from the one on
        // disk would be noticed.
        EXPECT_TRUE(readFile(installed / "Contents/MacOS/SonorvaleStudent")
                        .contains("echo \"" + c.started + " "));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir / "install")) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"课堂同屏学生端.app"})
            << "no stage or backup left";
        // The working folder and the archive must go in every case, also when the old install was
        // kept or restored.
        EXPECT_FALSE(fs::exists(dir / "work"));
        EXPECT_FALSE(fs::exists(dir / "update.zip"));
    }
}

}  // namespace
}  // namespace sonorvale::student
