// The replacement script killed (its whole process group, with SIGKILL) at random moments of
// its work: every time the install's path holds a complete install, the old one or the new
// one, that starts; and what the killed script left beside it is cleared at the next start.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "student/platform/interrupted_replacement.hpp"
#include "student/platform/update_installer.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

namespace fs = std::filesystem;
using sonorvale::testing::endedProcess;
using sonorvale::testing::readFile;
using sonorvale::testing::runCommand;
using sonorvale::testing::shellQuoted;
using sonorvale::testing::writeFile;
using Clock = std::chrono::steady_clock;

constexpr int trials = 200;

// A small install: a program stand-in that prints its version, its helpers and resources.
void makeSmallInstall(const fs::path& bundle, const std::string& version) {
    const fs::path macos = bundle / "Contents/MacOS";
    fs::create_directories(macos);
    fs::create_directories(bundle / "Contents/Resources");
    writeFile(macos / "SonorvaleStudent", "#!/bin/sh\necho " + version + "\n");
    writeFile(macos / "sonorvale-key-guard", "#!/bin/sh\n");
    fs::permissions(macos / "SonorvaleStudent", fs::perms::owner_all);
    fs::permissions(macos / "sonorvale-key-guard", fs::perms::owner_all);
    writeFile(bundle / "Contents/Resources/VERSION", version + "\n");
    for (int index = 0; index < 16; ++index) {
        writeFile(bundle / ("Contents/Resources/part-" + std::to_string(index)),
                  std::string(4096, static_cast<char>('a' + index)) + version);
    }
}

// Every file and folder of an install with its contents.
std::map<std::string, std::string> contentsOf(const fs::path& bundle) {
    std::map<std::string, std::string> contents;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(bundle, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const auto name = fs::relative(entry->path(), bundle).string();
        contents[name] = entry->is_directory() ? "/" : readFile(entry->path());
    }
    return contents;
}

// Starts the script in a process group of its own, as the program starts it detached.
pid_t startScript(const fs::path& app, const fs::path& work, pid_t waitFor) {
    const std::string script(UpdateInstaller::replacementScript());
    const std::string newApp = (work / UpdateInstaller::bundleName).string();
    const std::string exchange =
        (sonorvale::testing::binaryDir() / "student/app" / UpdateInstaller::exchangeProgramName)
            .string();
    const std::string pid = std::to_string(waitFor);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        ::execl("/bin/sh", "sh", "-c", script.c_str(), "sonorvale-update", app.c_str(),
                newApp.c_str(), work.c_str(), (work / "update.zip").c_str(), pid.c_str(),
                exchange.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A kill of the group before the child has made it would reach nothing and leave the
    // script running beside the next trial.
    while (::getsid(child) != child) std::this_thread::yield();
    return child;
}

// Kills the script's whole group and waits until none of it is left. The test adopts the
// script's orphans (a child subreaper), so it can reap every one of them here. A member forked
// while the kill was on its way can escape it, so the kill is repeated until none is left.
void killGroup(pid_t script) {
    for (;;) {
        ::kill(-script, SIGKILL);
        const pid_t reaped = ::waitpid(-script, nullptr, WNOHANG);
        if (reaped < 0 && errno != EINTR) break;
        if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The installs the scripts started, in sessions of their own.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

class ReplacementKilled : public ::testing::Test {
  protected:
    void prepare() {
        fs::remove_all(dir / "install");
        fs::remove_all(dir / "work");
        makeSmallInstall(app, "old");
        makeSmallInstall(dir / "work" / UpdateInstaller::bundleName, "new");
        writeFile(dir / "work/update.zip", "archive");
    }

    sonorvale::testing::TempDir dir;
    const fs::path app = dir / "install" / UpdateInstaller::bundleName;
    const pid_t ended = endedProcess();
};

TEST_F(ReplacementKilled, AtAnyMomentTheInstallIsTheOldOrTheNewOneAndStarts) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    prepare();
    const auto oldContents = contentsOf(app);
    const auto newContents = contentsOf(dir / "work" / UpdateInstaller::bundleName);
    // How long an uninterrupted run takes; the kills fall anywhere in it and a little after.
    const auto begun = Clock::now();
    const pid_t whole = startScript(app, dir / "work", ended);
    ::waitpid(whole, nullptr, 0);
    const auto duration = Clock::now() - begun;
    ASSERT_EQ(contentsOf(app), newContents) << "an uninterrupted run installs the new one";

    std::mt19937 random(20240611);
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count() * 5 / 4);
    int oldOnes = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        prepare();
        const pid_t script = startScript(app, dir / "work", ended);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        killGroup(script);

        const auto contents = contentsOf(app);
        ASSERT_TRUE(contents == oldContents || contents == newContents)
            << "the install is incomplete or missing: " << contents.size() << " entries";
        const bool old = contents == oldContents;
        oldOnes += old;
        EXPECT_EQ(runCommand(shellQuoted(app / "Contents/MacOS/SonorvaleStudent")).output,
                  old ? "old\n" : "new\n");

        InterruptedReplacement::clear(app);
        for (const auto& entry : fs::directory_iterator(dir / "install")) {
            EXPECT_EQ(entry.path(), app) << "left behind after the next start";
        }
    }
    std::printf("%d of %d killed runs left the old install, %d the new one\n", oldOnes, trials,
                trials - oldOnes);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace sonorvale::student
