// The presentation lock as a native Wayland client of a headless compositor (the one this
// program was built for): every output covered with the teacher's picture, the input-lock
// level the compositor's registry allows, keys and the compositor's own bindings kept from
// everything else where that level says so, the emergency unlock, outputs that come during
// the lock, the presenter, and a killed lock that leaves the session usable.

#include <gtest/gtest.h>
#include <signal.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "student/app/qt_main_queue.hpp"
#include "student/platform/input_lock.hpp"
#include "student/platform/wayland_registry.hpp"
#include "student/screens/lock/lock_controller.hpp"
#include "student/screens/presentation/window_presenter.hpp"
#include "student/video/video_renderer.hpp"
#include "tests/gui/wayland_session.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/ffmpeg_streams.hpp"
#include "tests/support/lock_stream.hpp"
#include "tests/support/still_clock.hpp"
#include "tests/support/test_environment.hpp"

#ifndef WAYLAND_SUITE
#error "built once per compositor, with the suite's name"
#endif

namespace sonorvale::student {
namespace {

using sonorvale::testing::HeadlessCompositor;
using sonorvale::testing::runCommand;
using sonorvale::testing::waylandCompositor;

// Runs the lock inside this test process, itself a client of the headless compositor, and checks
// it from outside as well as through Qt. Qt tells which windows are exposed and focused, sway's
// tree and grim's screenshots tell what the compositor shows, and a separate witness process
// prints the keys that get past the lock. offered() holds what to expect of each compositor, and a
// test that needs more than that skips or ends early. Waits on the lock use QTest::qWaitFor, so
// that Qt's events are handled meanwhile. Sway's bindings leave marker files in the runtime
// folder, which a test must remove before the next check relies on them.
constexpr const char* unlockPassword = "Chalk-7129";
// Qt's key codes as the witness prints them.
constexpr int keyA = Qt::Key_A, keyB = Qt::Key_B, keyC = Qt::Key_C;

// What each compositor offers, from its registry as Debian 12 ships it.
struct Offer {
    // The count before any test adds an output. AnOutputAddedDuringTheLockIsCovered makes it three
    // on sway, so a test that may run after it on the same compositor has to ask
    // QGuiApplication::screens() instead.
    int outputs;
    bool inputLocked;  // zwp_keyboard_shortcuts_inhibit_manager_v1
    bool pictures;     // grim: wlr-screencopy
    bool typedKeys;    // wtype: a virtual keyboard
};

// Written by hand and not read from the registry, so that the tests can hold the registry against
// it: a compositor that gains or loses the inhibitor fails
// TheReportedLevelIsTheOneTheRegistryAllows until its row here is changed.
Offer offered() {
    switch (waylandCompositor()->kind()) {
        case HeadlessCompositor::Kind::sway:
            return {2, true, true, true};
        case HeadlessCompositor::Kind::kwin:
        case HeadlessCompositor::Kind::mutter:
            return {2, true, false, false};
        case HeadlessCompositor::Kind::weston:
            return {1, false, false, false};
    }
    // A kind without a case gets zero outputs and no capability: the tests for shortcuts and typed
    // keys then skip, while EveryOutputIsCoveredWithTheTeachersPicture fails on its count as soon
    // as there is a screen.
    return {};
}

// The text of the witness's line for one key press: Qt::Key_B is 66, so this gives "key 66".
// Modifier keys have codes from 16777216 up, so their lines cannot be mistaken for a letter's.
std::string heard(int key) {
    return "key " + std::to_string(key);
}

// WAYLAND_SUITE is a macro that the build sets, so the same tests report under another suite name
// for each compositor.
class WAYLAND_SUITE : public ::testing::Test {
  protected:
    // A skip in SetUp keeps the test body from running, and the bodies count on that: compositor()
    // dereferences the pointer without a check. TearDown runs even after a skip, so it must not
    // use the compositor.
    void SetUp() override { SKIP_WITHOUT_COMPOSITOR(); }
    // Delivers what is still posted while the fixture's queue exists, so that nothing left over
    // from this test runs in the middle of the next one.
    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    HeadlessCompositor& compositor() { return *waylandCompositor(); }
    std::filesystem::path runtime() { return compositor().runtimeFolder(); }

    // Types with wtype as a person would, `arguments` split at spaces. The event loop runs
    // meanwhile: each run is a new virtual keyboard, which this process's Qt takes up only
    // while it handles its events. wtype waits a moment before its first key, so that the
    // keyboard has reached every client.
    void type(const QString& arguments) {
        QProcess wtype;
        wtype.setProcessChannelMode(QProcess::MergedChannels);
        // "-M logo t -m logo" becomes the arguments -s 150 -M logo t -m logo: hold Super, type t,
        // let Super go. As every space splits, the text to type cannot contain one.
        QStringList words = QStringList{QStringLiteral("-s"), QStringLiteral("150")} +
                            arguments.split(QLatin1Char(' '));
        wtype.start(QStringLiteral("wtype"), words);
        // A failed ASSERT returns from type() only. The calling test goes on with the failure
        // recorded, so a later wait in it may fail for the same reason.
        ASSERT_TRUE(QTest::qWaitFor([&] { return wtype.state() == QProcess::NotRunning; }, 10000));
        ASSERT_EQ(wtype.exitCode(), 0) << wtype.readAll().toStdString();
    }

    // Starts a helper program on the compositor under test. A relative WAYLAND_DISPLAY is looked
    // up in XDG_RUNTIME_DIR, so the two have to be given together. With the platform fixed to
    // wayland and DISPLAY empty, the helper cannot end up as an X client.
    std::unique_ptr<sonorvale::testing::BackgroundProcess> start(
        const std::filesystem::path& program) {
        return std::make_unique<sonorvale::testing::BackgroundProcess>(
            program, std::vector<std::string>{},
            sonorvale::testing::BackgroundProcess::Environment{
                {"XDG_RUNTIME_DIR", runtime().string()},
                {"WAYLAND_DISPLAY", compositor().socket()},
                {"QT_QPA_PLATFORM", "wayland"},
                {"XDG_SESSION_TYPE", "wayland"},
                {"DISPLAY", ""}});
    }

    // The outputs on which a full-screen window of process `pid` shows, as sway sees it.
    std::set<std::string> fullScreenOutputsOf(pid_t pid) {
        // A set, so two full-screen windows on one output count once: its size is the number of
        // covered outputs, not of windows.
        std::set<std::string> outputs;
        // With exceptions turned off, an answer that is not JSON gives a discarded value. The
        // is_object() check below then leaves the set empty, and a caller inside qWaitFor simply
        // asks again.
        const auto tree =
            nlohmann::json::parse(compositor().swaymsg("-t get_tree"), nullptr, false);
        // Goes down sway's tree of outputs, workspaces and containers and hands each node the name
        // of the output above it, since a window's node is found by its pid but reported by its
        // output. It is a std::function because the lambda has to call itself.
        std::function<void(const nlohmann::json&, const std::string&)> walk =
            [&](const nlohmann::json& node, const std::string& output) {
                const std::string here =
                    node.value("type", "") == "output" ? node.value("name", "") : output;
                // Nodes that are not windows have no pid and read as 0, which matches no real
                // process.
                if (node.value("pid", 0) == pid && node.value("fullscreen_mode", 0) != 0)
                    outputs.insert(here);
                // Sway lists floating windows apart from tiled ones, so both lists have to be
                // searched.
                for (const char* children : {"nodes", "floating_nodes"})
                    if (node.contains(children))
                        for (const auto& child : node[children]) walk(child, here);
            };
        if (tree.is_object()) walk(tree, {});
        return outputs;
    }

    // Every lock window is full screen, shown, and on a screen of its own.
    static bool coversEveryScreen(const LockController& lock) {
        const auto screens = QGuiApplication::screens();
        // Also false while Qt knows of a new screen but the lock has no window for it yet, or the
        // other way round.
        if (lock.windows().size() != static_cast<std::size_t>(screens.size())) return false;
        std::set<QScreen*> covered;
        for (LockWindow* window : lock.windows()) {
            QWindow* handle = window->windowHandle();
            if (!handle || !handle->isExposed() || !window->isFullScreen()) return false;
            // isFullScreen() turns true when the state is asked for, before the compositor has
            // given the window its size. Only the size shows that the screen is really filled.
            if (window->size() != handle->screen()->size()) return false;
            covered.insert(handle->screen());
        }
        // Two windows on one screen pass every check in the loop but count once here: with two
        // screens, covered has size 1 and the result is false.
        return covered.size() == static_cast<std::size_t>(screens.size());
    }

    // Without any focused window, focus is null and would equal the handle of a lock window that
    // has none yet. The callers therefore ask coversEveryScreen() first, which demands a handle of
    // every window.
    static bool focusOnTheLock(const LockController& lock) {
        QWindow* focus = QGuiApplication::focusWindow();
        return std::ranges::any_of(lock.windows(), [focus](LockWindow* window) {
            return window->windowHandle() == focus;
        });
    }

    // A member of the fixture, so it outlives the locks, renderers and layers that the test bodies
    // build on it.
    QtMainQueue queue;
};

// Asks for the level at three places, the registry itself, InputLock and LockController, and holds
// each against the same row of offered(), so that no two of them can drift apart unnoticed.
TEST_F(WAYLAND_SUITE, TheReportedLevelIsTheOneTheRegistryAllows) {
    const auto globals = WaylandRegistry::globals();
    ASSERT_TRUE(globals);
    const bool inhibitor =
        std::ranges::find(*globals, "zwp_keyboard_shortcuts_inhibit_manager_v1") != globals->end();
    EXPECT_EQ(inhibitor, offered().inputLocked);
    const auto sessionLock = InputLock::forSession();
    EXPECT_EQ(sessionLock->isTrusted(), offered().inputLocked);
    const InputLockReport report = sessionLock->report();
    EXPECT_EQ(report.locked, offered().inputLocked);
    // The Chinese text says that keyboard and mouse are not locked. The menu line must carry it
    // exactly when the input is not locked: present on weston, absent on the others.
    EXPECT_EQ(report.menuLine.contains(QStringLiteral("键鼠未锁定")), !offered().inputLocked)
        << report.menuLine.toStdString();
    LockController lock(queue, LockServices::linuxDesktop());
    EXPECT_EQ(lock.inputControlTrusted(), offered().inputLocked);
}

TEST_F(WAYLAND_SUITE, TheLevelFollowsTheCompositorTakingItsShortcutsBackAndGivingThemAgain) {
    if (!offered().inputLocked) GTEST_SKIP() << "no shortcuts inhibitor on this compositor";
    LockController lock(queue, LockServices::linuxDesktop());
    int changes = 0;
    // Counts the reports of a changed level. The first grant after lock() must not count, so the
    // expected values are 0 once locked, 1 after sway takes the shortcuts back and 2 after it
    // gives them again.
    lock.onInputLockChanged = [&] {
        ++changes;
    };
    lock.lock(nullptr);
    // True for an empty list of windows too, so it is asked only after coversEveryScreen(), which
    // wants a window for each screen.
    auto allAnswered = [&](ShortcutsInhibition::State state) {
        return std::ranges::all_of(lock.windows(), [state](LockWindow* window) {
            return window->shortcutsInhibited() == state;
        });
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return coversEveryScreen(lock) && focusOnTheLock(lock) &&
                   allAnswered(ShortcutsInhibition::State::active);
        },
        10000))
        << "the compositor grants every lock window its shortcuts";
    EXPECT_TRUE(lock.inputLocked());
    EXPECT_EQ(changes, 0);
    // Only sway is told by command to take the shortcuts back. On the other compositors the test
    // ends with the first grant.
    if (compositor().kind() == HeadlessCompositor::Kind::sway) {
        // As a person may ask sway to: its shortcuts back from the focused window, then again
        // to the window.
        compositor().swaymsg("seat '*' shortcuts_inhibitor deactivate");
        ASSERT_TRUE(QTest::qWaitFor([&] { return lock.shortcutsRefused(); }, 10000));
        EXPECT_FALSE(lock.inputLocked());
        EXPECT_EQ(changes, 1);
        compositor().swaymsg("seat '*' shortcuts_inhibitor activate");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !lock.shortcutsRefused(); }, 10000));
        EXPECT_TRUE(lock.inputLocked());
        EXPECT_EQ(changes, 2);
    }
    lock.unlock();
}

// Runs the real program with home, configuration and temporary folders of its own, so that the
// result does not depend on the settings of whoever runs the test.
TEST_F(WAYLAND_SUITE, TheProgramRunsAsAWaylandClientAndNamesItsLevelInTheJournal) {
    sonorvale::testing::TempDir home;
    for (const char* folder : {"config", "tmp"}) std::filesystem::create_directories(home / folder);
    sonorvale::testing::writeFile(
        home / "config.json", R"({"AutoStart": false, "TeacherIp": "127.0.0.1", "TcpPort": 9})");
    sonorvale::testing::BackgroundProcess student(
        sonorvale::testing::binaryDir() / "student/app/sonorvale-student", {},
        {{"HOME", home.path().string()},
         {"XDG_CONFIG_HOME", (home / "config").string()},
         {"TMPDIR", (home / "tmp").string()},
         {"XDG_RUNTIME_DIR", runtime().string()},
         {"WAYLAND_DISPLAY", compositor().socket()},
         {"XDG_SESSION_TYPE", "wayland"},
         {"SONORVALE_CONFIG", (home / "config.json").string()},
         // Nothing chosen: the session decides. No X server to fall back to.
         {"QT_QPA_PLATFORM", ""},
         {"DISPLAY", ""}});
    const auto line = student.waitForLine("input lock: ");
    ASSERT_TRUE(line) << student.output();
    // The line must name the level that fits the compositor: "Wayland full screen" on sway, KWin
    // and Mutter, "not available" on weston.
    EXPECT_NE(line->find(offered().inputLocked ? "Wayland full screen" : "not available"),
              std::string::npos)
        << *line;
    student.signal(SIGTERM);
    EXPECT_EQ(student.waitForExit(), 0) << student.output();
}

TEST_F(WAYLAND_SUITE, EveryOutputIsCoveredWithTheTeachersPicture) {
    // Exact on purpose: with fewer outputs than expected, covering every screen would prove less
    // than the test's name says.
    ASSERT_EQ(QGuiApplication::screens().size(), offered().outputs);
    LockController lock(queue, LockServices::linuxDesktop(),
                        {.layerClock = &sonorvale::testing::stillClock});
    VideoRenderer renderer(queue);
    auto primary = std::make_shared<DisplayLayer>(queue, nullptr, &sonorvale::testing::stillClock);
    sonorvale::testing::LockStream stream(lock, renderer);
    lock.lock(primary);
    ASSERT_TRUE(QTest::qWaitFor([&] { return coversEveryScreen(lock); }, 10000))
        << lock.windows().size() << " windows";
    // Qt's view alone could be wrong about where a window shows, so sway is asked as well. The
    // lock runs in this process, hence its own pid.
    if (compositor().kind() == HeadlessCompositor::Kind::sway) {
        EXPECT_EQ(fullScreenOutputsOf(::getpid()),
                  (std::set<std::string>{"HEADLESS-1", "HEADLESS-2"}));
    }
    // Without screenshots the test can show only that the windows cover the outputs. It unlocks
    // here, as this path leaves before the unlock at the end.
    if (!offered().pictures) {
        lock.unlock();
        return;
    }

    ASSERT_TRUE(stream.playUntilShown()) << stream.samples() << " samples";

    const QImage reference = stream.lastPicture();
    for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
        SCOPED_TRACE(output);
        const auto shot = runtime() / (std::string(output) + ".png");
        double psnr = 0;
        // A picture that has reached the layers may not be on the output yet, so each round takes
        // a new screenshot over the old file until one matches or the time is up.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                runCommand(compositor().clientEnvironment() + "grim -o " + output + " " +
                           sonorvale::testing::shellQuoted(shot));
                QImage screen(QString::fromStdString(shot.string()));
                // No file, or one that cannot be read, counts as not yet and not as a failure.
                if (screen.isNull()) return false;
                // The reference is first fitted to the screenshot's size, since the two are
                // compared pixel by pixel. Some loss from scaling and video coding is allowed: for
                // 8-bit values, 30 dB means a mean squared error of about 65, or some 8 levels out
                // of 255.
                psnr = sonorvale::testing::psnr(
                    screen, sonorvale::testing::fittedPicture(reference, screen.size()));
                return psnr > 30;
            },
            10000))
            << "PSNR " << psnr << ", screenshot " << shot;
    }
    renderer.attach({});
    lock.unlock();
}

// First shows that the witness hears a key and that sway runs its Super+T binding. Without that,
// silence during the lock would prove nothing, since keys that never arrive anywhere look the same
// as keys kept back.
TEST_F(WAYLAND_SUITE, KeysAndTheCompositorsBindingsReachOnlyTheLockUntilThePasswordUnlocks) {
    if (!offered().typedKeys) GTEST_SKIP() << "no virtual keyboard for wtype on this compositor";
    auto witness = start(WAYLAND_WITNESS_PATH);
    ASSERT_TRUE(witness->waitForLine("shown")) << witness->output();
    type(QStringLiteral("a"));
    ASSERT_TRUE(witness->waitForLine(heard(keyA))) << "the witness has the keyboard first";
    type(QStringLiteral("-M logo t -m logo"));
    const auto superMark = runtime() / "sway-ran-super-t";
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(superMark); }, 10000))
        << "sway runs its binding while nothing is locked";
    // The marker has to go before the lock starts, or the check during the lock would find this
    // one.
    std::filesystem::remove(superMark);

    LockController lock(queue, LockServices::linuxDesktop());
    lock.setUnlockPassword(unlockPassword);
    int unlocks = 0;
    // The unlock is done by this callback, so unlocks == 1 shows that the password was accepted
    // and accepted once.
    lock.onEmergencyUnlock = [&] {
        ++unlocks;
        lock.unlock();
    };
    lock.lock(nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return coversEveryScreen(lock) && focusOnTheLock(lock); }, 10000));
    type(QStringLiteral("b"));
    type(QStringLiteral("-M logo t -m logo"));
    type(QStringLiteral("-M alt -k Tab -m alt"));
    // The panel opens only once the keys before it were handled: after it, nothing typed
    // above can still be on its way.
    type(QStringLiteral("-M ctrl -M alt -M logo u -m logo -m alt -m ctrl"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock.unlockPanelOpen(); }, 10000));
    EXPECT_FALSE(std::filesystem::exists(superMark)) << "Super reached sway during the lock";
    EXPECT_FALSE(std::filesystem::exists(runtime() / "sway-ran-alt-tab"))
        << "Alt+Tab reached sway during the lock";

    type(QString::fromUtf8(unlockPassword));
    type(QStringLiteral("-k Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return unlocks == 1; }, 10000))
        << "panel open: " << lock.unlockPanelOpen() << ", characters in its field: "
        << (lock.unlockPanel() ? lock.unlockPanel()->passwordField()->text().size() : -1);
    EXPECT_FALSE(lock.locked());
    type(QStringLiteral("c"));
    ASSERT_TRUE(witness->waitForLine(heard(keyC))) << "the keyboard is back with the witness";
    // Looked for only after the c has arrived: the witness prints in the order it receives, so a b
    // that had reached it would stand in the output by now.
    EXPECT_EQ(witness->output().find(heard(keyB)), std::string::npos)
        << "a key typed during the lock reached the witness";
}

// The counterpart of the test before for KWin, where keys come from the fake-input program and not
// from wtype. It ends with a plain unlock(), as only the way of the keys matters here.
TEST_F(WAYLAND_SUITE, OnKWinKeysTypedDuringTheLockReachOnlyTheLock) {
    if (compositor().kind() != HeadlessCompositor::Kind::kwin)
        GTEST_SKIP() << "KWin's fake input types on KWin only";
#ifndef KWIN_FAKE_KEYS_PATH
    GTEST_SKIP() << "KWin's fake-input protocol file is not installed (plasma-wayland-protocols)";
#else
    // Linux key codes.
    const QString a = QStringLiteral("30"), b = QStringLiteral("48"), c = QStringLiteral("46"),
                  emergency = QStringLiteral("29,56,125,22");
    // Each call runs the program once for one chord. The event loop goes on meanwhile, so this
    // process's lock windows can take the keys.
    auto fakeKeys = [&](const QString& chord) {
        QProcess keys;
        keys.setProcessChannelMode(QProcess::MergedChannels);
        keys.start(QStringLiteral(KWIN_FAKE_KEYS_PATH), {chord});
        ASSERT_TRUE(QTest::qWaitFor([&] { return keys.state() == QProcess::NotRunning; }, 10000));
        ASSERT_EQ(keys.exitCode(), 0) << keys.readAll().toStdString();
    };
    auto witness = start(WAYLAND_WITNESS_PATH);
    ASSERT_TRUE(witness->waitForLine("shown")) << witness->output();
    fakeKeys(a);
    ASSERT_TRUE(witness->waitForLine(heard(keyA))) << "the witness has the keyboard first";

    LockController lock(queue, LockServices::linuxDesktop());
    lock.lock(nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return coversEveryScreen(lock) && focusOnTheLock(lock); }, 10000));
    fakeKeys(b);
    // The panel opens only once the key before it was handled.
    fakeKeys(emergency);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock.unlockPanelOpen(); }, 10000));
    lock.unlock();
    // The witness may get the focus back only some time after unlock(), and a key typed before
    // that is lost to it. So c is typed again each round. Extra ones do no harm, as only b must be
    // missing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            fakeKeys(c);
            return witness->waitForLine(heard(keyC), std::chrono::milliseconds(500)).has_value();
        },
        10000))
        << "the keyboard is back with the witness";
    EXPECT_EQ(witness->output().find(heard(keyB)), std::string::npos)
        << "a key typed during the lock reached the witness";
#endif
}

TEST_F(WAYLAND_SUITE, AnOutputAddedDuringTheLockIsCovered) {
    if (compositor().kind() != HeadlessCompositor::Kind::sway)
        GTEST_SKIP() << "only sway adds an output by command";
    LockController lock(queue, LockServices::linuxDesktop());
    lock.lock(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return coversEveryScreen(lock); }, 10000));
    compositor().swaymsg("create_output");
    // The count of 3 belongs to the condition: until Qt hears of the new output,
    // coversEveryScreen() is still true for the old two. It also means that the test has to start
    // with two outputs.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::screens().size() == 3 && coversEveryScreen(lock); }, 5000))
        << lock.windows().size() << " windows for " << QGuiApplication::screens().size()
        << " screens";
    EXPECT_TRUE(QTest::qWaitFor([&] { return fullScreenOutputsOf(::getpid()).size() == 3; }, 5000));
    lock.unlock();
}

TEST_F(WAYLAND_SUITE, ThePresenterShowsAsAWindow) {
    WindowPresenter presenter;
    presenter.show(std::make_shared<DisplayLayer>(queue));
    ASSERT_TRUE(presenter.window());
    // The native handle may be missing at first, so it is fetched anew in each round and checked
    // before use.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QWindow* handle = presenter.window()->windowHandle();
            return handle && handle->isExposed();
        },
        10000));
    presenter.hide();
}

// The lock runs in a process of its own, since SIGKILL would otherwise end the test too. The
// witness starts before it, so that there is a window for the keyboard to go back to.
TEST_F(WAYLAND_SUITE, ALockKilledOutrightLeavesTheSessionUsable) {
    if (!offered().typedKeys) GTEST_SKIP() << "no virtual keyboard for wtype on this compositor";
    auto witness = start(WAYLAND_WITNESS_PATH);
    ASSERT_TRUE(witness->waitForLine("shown")) << witness->output();
    auto holder = start(WAYLAND_LOCK_HOLDER_PATH);
    ASSERT_TRUE(holder->waitForLine("locked")) << holder->output();
    // The holder's "locked" rests on Qt's view inside that process. Here sway confirms a
    // full-screen window of that pid on each output before the kill, so that the lock is really in
    // force when it dies.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return fullScreenOutputsOf(holder->pid()).size() ==
                   static_cast<std::size_t>(QGuiApplication::screens().size());
        },
        10000));
    holder->signal(SIGKILL);
    // Keys are typed only once the process is gone. Its connection then closes, and the compositor
    // drops its windows and their hold on the shortcuts.
    ASSERT_TRUE(holder->waitForExit());
    type(QStringLiteral("c"));
    EXPECT_TRUE(witness->waitForLine(heard(keyC))) << "the keyboard is back with the witness";
    type(QStringLiteral("-M logo t -m logo"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::filesystem::exists(runtime() / "sway-ran-super-t"); }, 10000))
        << "sway's bindings work again";
    // Leaves no marker behind that a later test could take for its own.
    std::filesystem::remove(runtime() / "sway-ran-super-t");
}

}  // namespace
}  // namespace sonorvale::student
