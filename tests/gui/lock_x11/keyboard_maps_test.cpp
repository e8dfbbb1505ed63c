// The keyboard maps while the key guard is engaged, on a real X server: every keyboard device
// loses the escape actions, also keyboards and maps that come during the lock and after its
// guardian was ended, Ctrl+Alt+Backspace does not end the server, and each device gets its
// own map back at the end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "student/platform/server_key_guard.hpp"
#include "tests/gui/lock_x11/x11_test_support.hpp"
#include "tests/gui/x11_display.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/private_x_server.hpp"
#include "tests/support/test_environment.hpp"
#include "tests/support/window_manager.hpp"

namespace sonorvale::student {
namespace {

using namespace std::chrono_literals;
using sonorvale::testing::BackgroundProcess;
using sonorvale::testing::childProcesses;
using sonorvale::testing::commandOutput;
using sonorvale::testing::keyboardDumps;
using sonorvale::testing::keyboardsWithEscapes;

// Reads the map of each keyboard from the X server before, during and after the guard is engaged
// and compares the texts: no escape action while engaged, the map from before once released. The
// guard works through a guardian, a child process that the tests look up by its parent and
// program, end with signals and expect to be followed by another. In the fixture the order is
// engage(), then endGuardian() as often as wanted, then release(). Where the program's own end or
// a missing guardian matters, the guard runs in the key guard holder, steered by lines on its
// input.
constexpr int waitMilliseconds = 10000;

// No dumps at all count as not stripped. Otherwise a server that gives no answer would pass for
// one whose keyboards have lost their escapes.
bool everyKeyboardStripped(const std::string& display = {}) {
    const auto dumps = keyboardDumps(display);
    return !dumps.empty() && keyboardsWithEscapes(dumps).empty();
}

// Waits until `parent` has exactly one guardian started from `program` and it is not
// `previous`; returns it, or 0.
pid_t nextGuardian(pid_t parent, pid_t previous, const std::string& program = KEY_GUARD_PATH) {
    // Set anew in each round, so it is 0 after a timeout and the result of the wait itself is not
    // needed.
    pid_t found = 0;
    [[maybe_unused]] const bool appeared = QTest::qWaitFor(
        [&] {
            const auto guardians = childProcesses(parent, program);
            // While one guardian follows another there may be none or two for a moment, and both
            // cases wait on. With previous 410, the lists {410} and {410, 415} give 0 and {415}
            // gives 415. A previous of 0 accepts whichever single guardian runs.
            found = guardians.size() == 1 && guardians.front() != previous ? guardians.front() : 0;
            return found != 0;
        },
        waitMilliseconds);
    return found;
}

// Holds a guard in the test process itself and the maps as they were before it was engaged.
class KeyboardMapsOnXServer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (sonorvale::testing::x11Display().empty()) GTEST_SKIP() << "no Xvfb";
        original = keyboardDumps();
        ASSERT_GE(original.size(), 3u) << "the core, XTEST and Xvfb keyboards";
        // Each keyboard must have escapes to lose. If one had none from the start, finding it
        // stripped later would say nothing about the guard.
        ASSERT_EQ(keyboardsWithEscapes(original).size(), original.size());
    }

    // An ASSERT that fails here returns from engage() only, which is why the tests check the maps
    // themselves right after it.
    void engage() {
        guard.engage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard.engaged(); }, waitMilliseconds));
    }

    // Releases the guard and waits until its guardian is gone.
    void release() {
        guard.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !guard.releasing(); }, waitMilliseconds));
    }

    // Ends the running guardian with `signal` and waits for its successor to engage.
    void endGuardian(int signal) {
        // The 0 stands for no previous guardian: any will do, as long as there is exactly one.
        const pid_t guardian = nextGuardian(::getpid(), 0);
        ASSERT_NE(guardian, 0);
        ASSERT_EQ(::kill(guardian, signal), 0);
        ASSERT_NE(nextGuardian(::getpid(), guardian), 0) << "a new guardian follows";
        // Asked only after the successor's process has been seen, since right after the kill the
        // answer could still be about the guardian that ended. A process that has started has not
        // necessarily engaged yet, hence the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard.engaged(); }, waitMilliseconds));
    }

    XkbServerKeyGuard guard{QStringLiteral(KEY_GUARD_PATH)};
    // Keyed by the device, so comparing the whole map with a later one also notices a keyboard
    // that is missing, added or given another's map.
    std::map<int, std::string> original;
};

// A class of its own for the tests that take a signal, so that the plain tests of the base do not
// run once for each signal. SIGTERM can be handled by the guardian, SIGKILL cannot.
class EndedGuardian : public KeyboardMapsOnXServer, public ::testing::WithParamInterface<int> {};

// A successor starts on a server whose maps are already stripped, so it cannot learn the original
// ones by reading them there. Ending two guardians in a row shows that the originals are handed on
// each time and not just once.
TEST_P(EndedGuardian, IsFollowedAtOnceAndEveryMapIsRestoredAtUnlock) {
    engage();
    ASSERT_TRUE(everyKeyboardStripped());
    endGuardian(GetParam());
    EXPECT_TRUE(everyKeyboardStripped());
    endGuardian(GetParam());
    EXPECT_TRUE(everyKeyboardStripped()) << "also the second time";
    release();
    EXPECT_EQ(keyboardDumps(), original);
}

// Names the runs by signal, Terminated and Killed, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Signals, EndedGuardian, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM ? "Terminated" : "Killed");
                         });

TEST_F(KeyboardMapsOnXServer, KeyboardsAndLayoutsThatComeDuringTheLockLoseTheirEscapesToo) {
    // The destructor also runs when an ASSERT leaves the test early, so the extra keyboard and the
    // layout option do not stay on the server that the next tests read.
    struct Cleanup {
        ~Cleanup() {
            sonorvale::testing::removeMasterDevices("plugged");
            commandOutput("setxkbmap -option ''");
        }
    } cleanup;
    engage();
    endGuardian(SIGKILL);  // what follows is the successor's work

    sonorvale::testing::addMasterDevices("plugged");
    // The larger count is part of the condition: before the new keyboard shows up, the old ones
    // alone are already stripped and would satisfy the rest.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return keyboardDumps().size() > original.size() && everyKeyboardStripped(); },
        waitMilliseconds))
        << "a keyboard plugged in while locked";
    commandOutput("setxkbmap -option terminate:ctrl_alt_bksp");
    EXPECT_TRUE(QTest::qWaitFor([&] { return everyKeyboardStripped(); }, waitMilliseconds))
        << "a layout loaded while locked";

    release();
    const auto after = keyboardDumps();
    // The maps cannot be compared with original here, since a keyboard and a layout option have
    // come in between. So each map is checked for having escapes again.
    EXPECT_EQ(keyboardsWithEscapes(after).size(), after.size()) << "every map has its own back";
    // The dumps are ordered by device number, and the core keyboard has the lowest, so it comes
    // first.
    EXPECT_NE(after.begin()->second.find("Terminate("), std::string::npos)
        << "the loaded layout's zap is back on the core keyboard";
}

// The action here belongs to the key itself, so taking it away changes the key's own entry. The
// successor finds that entry already changed, and still the final maps must equal the loaded ones.
TEST_F(KeyboardMapsOnXServer, AKeysOwnEscapeActionIsTakenOverByTheSuccessorAndComesBack) {
    struct Cleanup {
        ~Cleanup() { commandOutput("setxkbmap -option ''"); }
    } cleanup;
    // Backspace with a terminate action of its own at Ctrl+Alt, not from an interpretation.
    const std::string explicitZap =
        R"(key <BKSP> { type= "CTRL+ALT", )"
        R"(symbols[Group1]= [ BackSpace, BackSpace, NoSymbol, NoSymbol, BackSpace ], )"
        R"(actions[Group1]= [ NoAction(), NoAction(), NoAction(), NoAction(), Terminate() ] };)";
    sonorvale::testing::TempDir folder;
    // Takes the server's present keymap as text and swaps only the definition of Backspace. The
    // pattern runs to the first closing brace, so the other keys stay as they are. The new entry
    // has five levels, and Terminate() stands at the fifth, the one for Ctrl+Alt.
    sonorvale::testing::writeFile(
        folder / "keymap.xkb",
        std::regex_replace(commandOutput("xkbcomp -w0 -xkb \"$DISPLAY\" - 2>/dev/null"),
                           std::regex(R"(key <BKSP> \{[^}]*\};)"), explicitZap));
    commandOutput("xkbcomp -w0 " + sonorvale::testing::shellQuoted(folder / "keymap.xkb") +
                  " \"$DISPLAY\" 2>&1");
    const auto withExplicitZap = keyboardDumps();
    // Terminate() before a closing bracket is the last item of a key's own action list, as written
    // above. An interpretation would not look like that, so this shows that the new keymap was
    // loaded on every keyboard.
    for (const auto& [id, dump] : withExplicitZap)
        ASSERT_NE(dump.find("Terminate() ]"), std::string::npos) << "keyboard " << id;

    engage();
    EXPECT_TRUE(everyKeyboardStripped());
    endGuardian(SIGKILL);
    release();
    EXPECT_EQ(keyboardDumps(), withExplicitZap);
}

// The guardian runs from a copy, which can be deleted to make a new start fail without touching
// the real program.
TEST_F(KeyboardMapsOnXServer, WithoutAGuardianToFollowTheProgramRestoresTheMapsItself) {
    sonorvale::testing::TempDir folder;
    const auto guardianCopy = folder / "sonorvale-key-guard";
    std::filesystem::copy_file(KEY_GUARD_PATH, guardianCopy);
    BackgroundProcess holder(KEY_GUARD_HOLDER_PATH, {guardianCopy.string()});
    ASSERT_TRUE(holder.waitForLine("engaged", 10s)) << holder.output();
    ASSERT_TRUE(everyKeyboardStripped());
    // Processes are matched by their program, so the copy's path has to be given in place of the
    // default.
    const pid_t guardian = nextGuardian(holder.pid(), 0, guardianCopy.string());
    ASSERT_NE(guardian, 0);

    // Deleted before the kill, or a successor could start in between. The running guardian is not
    // disturbed, as Linux keeps a deleted program's file until its last user ends.
    std::filesystem::remove(guardianCopy);
    ::kill(guardian, SIGKILL);
    ASSERT_TRUE(holder.waitForLine("key guardian cannot start", 10s)) << holder.output();
    EXPECT_TRUE(everyKeyboardStripped()) << "the keys stay off for the rest of the lock";

    // Any line but "quit" makes the holder release the guard and say "released" once the releasing
    // is over, so the maps can be read right after that.
    holder.sendLine("release");
    ASSERT_TRUE(holder.waitForLine("released", 10s)) << holder.output();
    EXPECT_EQ(keyboardDumps(), original);
}

TEST_F(KeyboardMapsOnXServer, AProgramEndingRightAfterTheUnlockLeavesEveryMapRestored) {
    BackgroundProcess holder(KEY_GUARD_HOLDER_PATH, {KEY_GUARD_PATH});
    ASSERT_TRUE(holder.waitForLine("engaged", 10s)) << holder.output();
    ASSERT_TRUE(everyKeyboardStripped());
    // On "quit" the holder calls release() and ends without waiting for the guardian. The maps are
    // then read straight after its exit, with no further wait, so they must be back by that time.
    holder.sendLine("quit");
    ASSERT_EQ(holder.waitForExit(10s), 0) << holder.output();
    EXPECT_EQ(keyboardDumps(), original);
}

TEST_F(KeyboardMapsOnXServer, AReleasedGuardianThatDoesNotEndIsEndedAndTheProgramRestoresTheMaps) {
    // The real guardian, deaf to the end of the program's input: it reads a FIFO held open.
    sonorvale::testing::TempDir folder;
    const auto input = folder / "input";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    // Opened for reading and writing, the FIFO opens at once without a partner and has a writer as
    // long as this descriptor lives. Its reader therefore never sees the end of the input, which
    // is how a guardian is otherwise told to finish.
    const struct HeldOpen {
        int fd;
        ~HeldOpen() { ::close(fd); }
    } held{::open(input.c_str(), O_RDWR)};
    ASSERT_GE(held.fd, 0);
    const auto deaf = folder / "deaf-guard";
    // exec puts the guardian in the shell's place under the same pid, so a signal that the guard
    // sends to the process it started reaches the guardian and not a shell around it.
    sonorvale::testing::writeFile(deaf, "#!/bin/sh\nexec " +
                                            sonorvale::testing::shellQuoted(KEY_GUARD_PATH) +
                                            " < " + sonorvale::testing::shellQuoted(input) + "\n");
    std::filesystem::permissions(deaf, std::filesystem::perms::owner_all);
    XkbServerKeyGuard deafGuard{QString::fromStdString(deaf.string())};
    deafGuard.engage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deafGuard.engaged(); }, waitMilliseconds));
    ASSERT_TRUE(everyKeyboardStripped());

    deafGuard.release();
    EXPECT_TRUE(deafGuard.releasing()) << "release() does not wait for the guardian";
    EXPECT_TRUE(everyKeyboardStripped());
    // Three times the usual limit, 30 seconds, because the guard first gives the guardian time to
    // end by itself and only then ends it and restores the maps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deafGuard.releasing(); }, 3 * waitMilliseconds));
    EXPECT_EQ(keyboardDumps(), original);
}

// On a server of its own, since the zap that gets through ends it.
TEST(ZapDuringTheLock, LeavesTheServerRunningAlsoAfterTheGuardianWasEnded) {
    sonorvale::testing::PrivateXServer server;
    if (!server.available() || !std::filesystem::exists("/usr/bin/openbox"))
        GTEST_SKIP() << "no Xvfb or openbox";
    const std::string display = server.name();
    const auto onServer = [&](const std::string& command) {
        return commandOutput("DISPLAY='" + display + "' " + command);
    };
    sonorvale::testing::WindowManager windowManager(
        sonorvale::testing::WindowManager::Kind::openbox, display);
    ASSERT_TRUE(windowManager.available()) << windowManager.output();
    onServer("setxkbmap -option terminate:ctrl_alt_bksp");
    ASSERT_NE(keyboardDumps(display).begin()->second.find("Terminate("), std::string::npos);
    // Presses the zap and then asks the server something. "up" is printed only if xprop got its
    // answer, and running() confirms that the server's process is still there.
    const auto serverAnswersAfterZap = [&] {
        onServer("xdotool key ctrl+alt+BackSpace");
        return onServer("xprop -root >/dev/null 2>&1 && echo up") == "up\n" && server.running();
    };

    BackgroundProcess holder(KEY_GUARD_HOLDER_PATH, {KEY_GUARD_PATH}, {{"DISPLAY", display}});
    ASSERT_TRUE(holder.waitForLine("engaged", 10s)) << holder.output();
    EXPECT_TRUE(everyKeyboardStripped(display));
    EXPECT_TRUE(serverAnswersAfterZap());
    pid_t guardian = nextGuardian(holder.pid(), 0);
    // Each round ends the guardian that the round before has found, so the SIGTERM goes to the
    // successor of the killed one. The zap is tried again after each change.
    for (int signal : {SIGKILL, SIGTERM}) {
        ASSERT_NE(guardian, 0);
        ::kill(guardian, signal);
        guardian = nextGuardian(holder.pid(), guardian);
        ASSERT_NE(guardian, 0) << "a new guardian follows signal " << signal;
        EXPECT_TRUE(everyKeyboardStripped(display)) << signal;
        EXPECT_TRUE(serverAnswersAfterZap()) << signal;
    }

    holder.sendLine("release");
    ASSERT_TRUE(holder.waitForLine("released", 10s)) << holder.output();
    // The same key press ends the server once the lock is over: it is the zap indeed.
    onServer("xdotool key ctrl+alt+BackSpace");
    // The counter-check: had the key press done nothing from the start, the server would have
    // outlived the earlier ones without any help from the guard.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server.running(); }, waitMilliseconds));
}

}  // namespace
}  // namespace sonorvale::student
