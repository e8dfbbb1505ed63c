// Applying an update on disk: unpacking archives with their permissions and nothing outside
// the working folder, and the replacement script swapping, restoring and relaunching an
// install in a scratch folder with stand-in programs.

#include "student/app/update_installer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "student/app/archive_unpacker.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

namespace fs = std::filesystem;
using sonorvale::testing::readFile;
using sonorvale::testing::runCommand;
using sonorvale::testing::shellQuoted;
using sonorvale::testing::writeFile;

// The trailing slash makes this a folder entry in the archive and lets file paths be appended
// directly.
const std::string app = "课堂同屏学生端.app/";
const std::string executable = app + "Contents/MacOS/SonorvaleStudent";

// Builds the archive with a script so that it can hold entries an ordinary zip tool would not
// write. In the entry strings used here, = is followed by file contents, -> by a link target and |
// by a special file type. The helper returns void because ASSERT_EQ leaves its function without a
// value.
void makeZip(const fs::path& out, const std::vector<std::string>& entries) {
    std::string command =
        "python3 " + shellQuoted(sonorvale::testing::sourceDir() / "tests/unit/app/make_zip.py") +
        " " + shellQuoted(out);
    // Entries are quoted one by one because they contain spaces, line breaks, > and |, which the
    // shell would otherwise act on.
    for (const auto& entry : entries) command += " " + shellQuoted(entry);
    auto made = runCommand(command);
    ASSERT_EQ(made.exitCode, 0) << made.output;
}

TEST(ArchiveUnpacking, KeepsPermissionsAndRefusesEntriesLeadingOut) {
    using Kind = ArchiveUnpacker::Failure::Kind;
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        // Empty when unpacking must succeed.
        std::optional<Kind> failure;
    };
    // The link in the good bundle climbs one folder but resolves to
    // Contents/MacOS/SonorvaleStudent, still inside the bundle, so a link is judged by where it
    // ends and not by having .. in it. The target ../../.. starts in the app folder and ends two
    // levels above the working folder.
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
        // The working folder sits one level down so that an escaping entry has a known landing
        // place: both ../escaped and the app folder's ../../escaped would end up at dir/escaped,
        // which is checked below.
        fs::create_directories(dir / "work");
        makeZip(dir / "update.zip", c.entries);
        auto unpacked = ArchiveUnpacker::unpack(dir / "update.zip", dir / "work");
        if (!c.failure) {
            ASSERT_TRUE(unpacked) << unpacked.error().detail;
            auto perms = fs::status(dir / "work" / executable).permissions();
            EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
            // is_symlink looks at the link itself, so a copy of the target's contents would not
            // pass.
            EXPECT_TRUE(fs::is_symlink(dir / "work" / (app + "Contents/Resources/icon")));
        } else {
            ASSERT_FALSE(unpacked);
            EXPECT_EQ(unpacked.error().kind, *c.failure) << unpacked.error().detail;
        }
        // Checked for accepted archives too; a refusal reported after the file was already written
        // outside would still fail here.
        EXPECT_FALSE(fs::exists(dir / "escaped"));
        EXPECT_FALSE(fs::exists("/tmp/sonorvale-escaped"));
    }
}

TEST(ArchiveUnpacking, ASpecialFileIsNeverMade) {
    sonorvale::testing::TempDir dir;
    makeZip(dir / "update.zip", {app, app + "pipe|fifo"});
    auto unpacked = ArchiveUnpacker::unpack(dir / "update.zip", dir.path());
    EXPECT_FALSE(fs::is_fifo(dir / (app + "pipe")));
    // Refusing the archive and unpacking the entry as a regular file are both accepted; only a
    // real pipe is ruled out.
    if (unpacked) {
        EXPECT_TRUE(fs::is_regular_file(dir / (app + "pipe")));
    }
}

TEST(ArchiveUnpacking, AFileThatIsNoArchiveCannotBeOpened) {
    sonorvale::testing::TempDir dir;
    writeFile(dir / "update.zip", "not a zip");
    auto unpacked = ArchiveUnpacker::unpack(dir / "update.zip", dir.path());
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().kind, ArchiveUnpacker::Failure::Kind::unreadable);
    // A missing archive has to come back as a failed result too, though its kind is left open.
    EXPECT_FALSE(ArchiveUnpacker::unpack(dir / "missing.zip", dir.path()));
}

// An install whose executable, a stand-in, writes which version started and from where.
void makeInstall(const fs::path& bundle, const std::string& version, bool executableBit = true) {
    const fs::path program = bundle / "Contents/MacOS/SonorvaleStudent";
    fs::create_directories(program.parent_path());
    // $0 records the path the program was started by, and >> keeps earlier lines, so a second
    // start would show up as an extra line. The variable has to be set before the installer runs,
    // as the program inherits it.
    writeFile(program, "#!/bin/sh\necho \"" + version + " $0\" >> \"$SONORVALE_TEST_STARTED\"\n");
    // fs::permissions replaces the whole mode, so owner_read alone leaves no execute bit.
    fs::permissions(program, executableBit ? fs::perms::owner_all : fs::perms::owner_read);
}

// Polls until the file exists and is not empty, and returns an empty string when the limit passes,
// which then fails the caller's comparison.
std::string waitForContents(const fs::path& file, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code missing;
        // The error_code overload reports a missing file without throwing, so the loop can keep
        // waiting.
        if (auto size = fs::file_size(file, missing); !missing && size > 0) {
            // Gives the writer a moment to finish the line before it is read.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return readFile(file);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// Runs the real replacement script on a scratch install while a sleep process plays the old
// program. Every case must end with exactly one install that has been started from the original
// path; the cases differ in whether that is the new version or the restored old one.
TEST(ReplacementScript, SwapsAfterTheOldProcessExitsOrRestoresTheOldInstall) {
    struct Case {
        const char* name;
        bool newIsExecutable;
        bool finalRenameFails;
        std::string started;
    };
    const Case cases[] = {
        {"swapped", true, false, "new"},
        {"new install not executable", false, false, "old"},
        {"final rename fails", true, true, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sonorvale::testing::TempDir dir;
        const fs::path installed = dir / "install/课堂同屏学生端.app";
        makeInstall(installed, "old");
        makeInstall(dir / "work/课堂同屏学生端.app", "new", c.newIsExecutable);
        writeFile(dir / "update.zip", "archive");
        // A stand-in mv, first on PATH, that cannot rename the staged copy into place.
        fs::create_directories(dir / "bin");
        // The failing variant rejects a move whose first argument contains .new-, and passes other
        // moves on, so the old install can still be put back. It calls /bin/mv by full path
        // because a plain mv would find this same script again.
        writeFile(dir / "bin/mv",
                  c.finalRenameFails
                      ? "#!/bin/sh\ncase \"$1\" in *.new-*) exit 1;; esac\nexec /bin/mv \"$@\"\n"
                      : "#!/bin/sh\nexec /bin/mv \"$@\"\n");
        fs::permissions(dir / "bin/mv", fs::perms::owner_all);
        // Both variables must be in place before startReplacement, because the script and the
        // relaunched program inherit them.
        sonorvale::testing::ScopedEnv path{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"};
        sonorvale::testing::ScopedEnv started{"SONORVALE_TEST_STARTED",
                                              (dir / "started.txt").string()};

        // Lives for 1.5 seconds, so the look at 700 ms below happens while it is still running.
        sonorvale::testing::BackgroundProcess oldProgram("/bin/sleep", {"1.5"});
        LinuxUpdateInstaller installer;
        ASSERT_TRUE(
            installer.startReplacement({installed, dir / "work/课堂同屏学生端.app", dir / "work",
                                        dir / "update.zip", oldProgram.pid()}));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_FALSE(fs::exists(dir / "started.txt")) << "nothing happens while it runs";
        // The single entry is the old install; a staged copy or a backup beside it would make the
        // count 2.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "install"), {}), 1)
            << "no copying while the old process exists";
        ASSERT_TRUE(oldProgram.waitForExit());

        const std::string line = waitForContents(dir / "started.txt", std::chrono::seconds(20));
        // The path is the installed one even for the new version, so a start from the working
        // folder would fail.
        EXPECT_EQ(line, c.started + " " + (installed / "Contents/MacOS/SonorvaleStudent").string() +
                            "\n");
        EXPECT_TRUE(readFile(installed / "Contents/MacOS/SonorvaleStudent")
                        .contains("echo \"" + c.started + " "));
        // There is no further wait, so the script has to be done with its clean-up by the time the
        // relaunched program's line has been read.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir / "install")) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"课堂同屏学生端.app"})
            << "no stage or backup left";
        // The working folder and the archive go away in the failed cases as well.
        EXPECT_FALSE(fs::exists(dir / "work"));
        EXPECT_FALSE(fs::exists(dir / "update.zip"));
    }
}

}  // namespace
}  // namespace sonorvale::student
