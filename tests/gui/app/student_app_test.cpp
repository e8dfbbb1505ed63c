/*
 * Starts the whole student application once or several times per test and checks what each start
 * leaves behind. A test may first prepare `record`, files below `dir` or the platform, then calls
 * start() with the configuration text, or std::nullopt for none, and optional arguments. Results
 * are read from `record` and `screens`, from the files on disk, and from the running `app` through
 * its status and menu. `record` and `screens` outlive app.reset(), so a test that starts more than
 * once clears what it is going to check again.
 */
#include "student/app/student_app.hpp"

#include <gtest/gtest.h>

#include <QLabel>

#include "core/support/json_fields.hpp"
#include "core/support/version.hpp"
#include "tests/gui/app/app_fixture.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using StartedApp = testing::AppFixture;

TEST_F(StartedApp, WithoutConfigurationWritesTheDefaultsAndKeepsRunning) {
    start(std::nullopt);
    EXPECT_FALSE(record->exitStatus);
    EXPECT_TRUE(record->alerts.empty());
    EXPECT_EQ(record->staleFileRemovals, 1) << "what a killed run left is removed at start";
    // The raw text is kept beside the parsed value because indentation and key order can only be
    // checked in the text.
    auto text = sonorvale::testing::readFile(configPath());
    auto written = Json::parse(text);
    // The count covers every key of the written defaults, so a key added to or dropped from them
    // changes this number too.
    ASSERT_EQ(written.size(), 23u);
    EXPECT_EQ(written["SecurityPolicyVersion"], 2);
    EXPECT_EQ(written["FpsDefaultsVersion"], 2);
    EXPECT_NE(text.find("\n  \"AllowLegacyTeacher\""), std::string::npos) << "pretty-printed";
    EXPECT_LT(text.find("\"AllowLegacyTeacher\""), text.find("\"VideoEncoder\"")) << "sorted";
    EXPECT_EQ(app->configPath(), configPath());
    EXPECT_EQ(app->statusMenu().menu().lines().product->text().toStdString(),
              std::string("澄岚课堂同屏 · 学生端 v") + SONORVALE_VERSION);
}

// Five characters are one short of the minimum of six that the alert names. The start ends with
// status 1, unlike the second instance below, which ends with 0 and no alert.
TEST_F(StartedApp, InvalidConfigurationAlertsAndEnds) {
    start(R"({"UnlockPassword": "12345"})");
    ASSERT_EQ(record->alerts.size(), 1u);
    EXPECT_EQ(record->alerts[0].first, "澄岚课堂同屏学生端：配置文件有误");
    EXPECT_EQ(record->alerts[0].second, "UnlockPassword 至少需要 6 个字符。");
    EXPECT_EQ(record->exitStatus, 1);
}

TEST_F(StartedApp, SecondInstanceEndsSilentlyBeforeReadingAnything) {
    record->otherInstanceRunning = true;
    start(std::nullopt);
    EXPECT_EQ(record->exitStatus, 0);
    EXPECT_TRUE(record->alerts.empty());
    // A first start without a configuration writes the defaults, so the absent file shows that
    // this one ended before that step. The default policy would also have registered the login
    // item, hence the check for zero enable calls.
    EXPECT_FALSE(std::filesystem::exists(configPath()));
    EXPECT_EQ(record->loginEnableCalls, 0);
    EXPECT_EQ(record->staleFileRemovals, 0) << "the running copy may still use its files";
}

TEST_F(StartedApp, StatusGoesToMenuAndTooltip) {
    start(std::nullopt);
    app->status().set("等待教师机连接");
    EXPECT_EQ(app->statusMenu().menu().lines().status->text().toStdString(), "等待教师机连接");
    EXPECT_EQ(app->status().text(), "等待教师机连接");

    // The menu would take "&" for a shortcut mark; the student still reads "R&D".
    app->status().set("R&D 机房");
    EXPECT_EQ(app->statusMenu().menu().lines().status->text().toStdString(), "R&&D 机房");
    if (auto* window = app->statusMenu().menu().standInWindow()) {
        auto* label = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text().toStdString(), "R&D 机房");
    }
}

struct AutoStartCase {
    const char* name;
    const char* config;
    const char* profile;  // nullptr: no profile file
    bool registered;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
    // struct's raw bytes.
    friend void PrintTo(const AutoStartCase& c, std::ostream* out) { *out << c.name; }
};

class AutoStartPolicy : public StartedApp, public ::testing::WithParamInterface<AutoStartCase> {};

// The room's lock wins over the student's stored choice, and that choice wins over the room's
// default. In "room_lock_overrides_student" the profile says false, but LockAutoStart is true and
// AutoStart keeps its default of true, so the item is registered.
TEST_P(AutoStartPolicy, RegistersTheLoginItemWhenPolicyOrChoiceAsks) {
    const auto& c = GetParam();
    // The profile has to be on disk before start(), which decides about the login item.
    if (c.profile) {
        std::filesystem::create_directories(dir / "xdg/Sonorvale");
        sonorvale::testing::writeFile(dir / "xdg/Sonorvale/student-profile.json", c.profile);
    }
    start(std::string(c.config));
    EXPECT_EQ(record->loginEnabled, c.registered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoStartPolicy,
    ::testing::Values(
        AutoStartCase{"room_default_on", "{}", nullptr, true},
        AutoStartCase{"room_default_off", R"({"AutoStart": false})", nullptr, false},
        AutoStartCase{"student_said_no", "{}",
                      R"({"StudentName": "", "SeatNumber": "", "AutoStartEnabled": false})", false},
        AutoStartCase{"student_said_yes", R"({"AutoStart": false})",
                      R"({"StudentName": "", "SeatNumber": "", "AutoStartEnabled": true})", true},
        AutoStartCase{"room_lock_overrides_student", R"({"LockAutoStart": true})",
                      R"({"StudentName": "", "SeatNumber": "", "AutoStartEnabled": false})", true}),
    [](const auto& info) { return std::string(info.param.name); });

// LockAutoStart would make a normal start register the item, so an untouched item here is due to
// the test mode alone. Starting from both states catches an unwanted enable as well as an unwanted
// disable.
TEST_F(StartedApp, TestModesLeaveTheLoginItemAlone) {
    // The snapshot option needs its folder: without one the start is a normal one and would
    // register the item.
    const QStringList modes[] = {
        {QStringLiteral("--windowed-test")},
        {QStringLiteral("--snapshot-lock"), QString::fromStdString((dir / "shots").string())},
    };
    for (const QStringList& arguments : modes) {
        for (bool enabledBefore : {false, true}) {
            record->loginEnabled = enabledBefore;
            // The counters live in `record` and would otherwise carry over from the previous
            // round.
            record->loginEnableCalls = record->loginDisableCalls = 0;
            start(R"({"LockAutoStart": true})", arguments);
            EXPECT_EQ(record->loginEnableCalls, 0) << arguments.join(u' ').toStdString();
            EXPECT_EQ(record->loginDisableCalls, 0) << arguments.join(u' ').toStdString();
            EXPECT_EQ(record->loginEnabled, enabledBefore);
            app.reset();
        }
    }
}

struct OverrideCase {
    const char* name;
    // Whether a system-wide autostart entry exists before the first start.
    bool systemEntry;
    bool studentSwitchedOff;
    bool lockAutoStart;
    // The expected result, checked both on the menu line and on the desktop's entries.
    bool startsAtLogin;
    friend void PrintTo(const OverrideCase& c, std::ostream* out) { *out << c.name; }
};

class AutoStartOverride : public StartedApp, public ::testing::WithParamInterface<OverrideCase> {};

// The real autostart entries: the student switches off in one session, and the next start-up
// (with or without the room's lock) decides what the desktop does at the next login.
TEST_P(AutoStartOverride, StartUpKeepsTheStudentsChoiceUnlessTheRoomLocksIt) {
    const auto& c = GetParam();
    const auto system = dir / "xdg-system/autostart";
    std::filesystem::create_directories(system);
    if (c.systemEntry) {
        sonorvale::testing::writeFile(
            system / "sonorvale-student.desktop",
            "[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/sonorvale-student\n");
    }
    // Set before the first start() and used by both, so each session works on real entry files.
    // The lambda refers to the local `system`, which therefore has to outlive both starts.
    adjustPlatform = [&](PlatformServices& platform) {
        platform.loginItem = std::make_unique<XdgAutostartLoginItem>(
            dir / "xdg/autostart", "/usr/bin/sonorvale-student",
            std::vector<std::filesystem::path>{system});
    };
    start("{}");
    // This must hold before going on: toggleLogin() flips the current state, so from "off" it
    // would switch the item on and the case would test the opposite.
    ASSERT_TRUE(app->statusMenu().menu().lines().login->isChecked()) << "on by the room's default";
    if (c.studentSwitchedOff) app->statusMenu().toggleLogin();
    app.reset();

    start(c.lockAutoStart ? R"({"LockAutoStart": true})" : "{}");
    EXPECT_EQ(app->statusMenu().menu().lines().login->isChecked(), c.startsAtLogin);
    // A second object over the same folders reads the outcome from disk, independent of what the
    // application remembers. In "system_entry_switched_off" it must report false although the test
    // itself never takes the system entry away.
    XdgAutostartLoginItem desktop(dir / "xdg/autostart", "/usr/bin/sonorvale-student", {system});
    EXPECT_EQ(desktop.isEnabled(), c.startsAtLogin);
}

// All eight combinations of the three inputs. The result is true unless the student switched off
// and the room does not lock; the system entry never changes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoStartOverride,
    ::testing::Values(OverrideCase{"system_entry_kept_on", true, false, false, true},
                      OverrideCase{"system_entry_switched_off", true, true, false, false},
                      OverrideCase{"system_entry_switched_off_room_locks", true, true, true, true},
                      OverrideCase{"user_entry_kept_on", false, false, false, true},
                      OverrideCase{"user_entry_switched_off", false, true, false, false},
                      OverrideCase{"user_entry_switched_off_room_locks", false, true, true, true},
                      OverrideCase{"system_entry_room_locks", true, false, true, true},
                      OverrideCase{"user_entry_room_locks", false, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartedApp, LoginToggleRecordsTheStudentsChoice) {
    start(R"({"AutoStart": false})");
    QAction* login = app->statusMenu().menu().lines().login;
    EXPECT_FALSE(login->isChecked());
    EXPECT_TRUE(login->isEnabled());
    app->statusMenu().toggleLogin();
    EXPECT_TRUE(record->loginEnabled);
    EXPECT_TRUE(login->isChecked());
    auto saved =
        Json::parse(sonorvale::testing::readFile(dir / "xdg/Sonorvale/student-profile.json"));
    EXPECT_EQ(saved["AutoStartEnabled"], true);

    // The item is on at this point, so the refused toggle would have switched it off. The stored
    // choice has to stay true, or the profile would disagree with the real login item.
    record->loginRefuses = true;
    app->statusMenu().toggleLogin();
    ASSERT_EQ(record->alerts.size(), 1u);
    EXPECT_EQ(record->alerts[0].first, "无法设置自动启动");
    EXPECT_EQ(app->statusMenu().profile().AutoStartEnabled, true)
        << "a refused change keeps the choice";
}

TEST_F(StartedApp, LockedLoginPolicyDisablesTheLine) {
    start(R"({"LockAutoStart": true})");
    QAction* login = app->statusMenu().menu().lines().login;
    EXPECT_EQ(login->text().toStdString(), "登录后自动启动（机房策略已锁定）");
    EXPECT_FALSE(login->isEnabled());
    // The locked policy already registers the item during start(), so the count is compared with
    // this value and not with zero. Calling toggleLogin() directly goes past the disabled line and
    // shows that the method itself refuses.
    int calls = record->loginEnableCalls;
    app->statusMenu().toggleLogin();
    EXPECT_EQ(record->loginEnableCalls, calls);
}

TEST_F(StartedApp, MenuOpensTheClassFilesFolderAndRevealsTheConfiguration) {
    start(std::nullopt);
    app->statusMenu().menu().lines().filesFolder->trigger();
    app->statusMenu().menu().lines().configuration->trigger();
    ASSERT_EQ(record->opened.size(), 2u);
    EXPECT_EQ(record->opened[0], dir / "Desktop/课堂资料");
    // The folder has to exist by the time it is opened, although the test never creates it.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Desktop/课堂资料"));
    EXPECT_EQ(record->opened[1], configPath());
    app->statusMenu().menu().lines().quit->trigger();
    EXPECT_EQ(record->exitStatus, 0);
}

TEST_F(StartedApp, PermissionLineShowsInputControlState) {
    start(std::nullopt);
    QAction* permission = app->statusMenu().menu().lines().permission;
    EXPECT_EQ(permission->text().toStdString(),
              "⚠️ 未开启“辅助功能”权限（点此授权）");
    EXPECT_TRUE(permission->isEnabled());
}

TEST_F(StartedApp, SnapshotModeWritesTheScreensAndEndsWithoutASession) {
    struct Case {
        QStringList arguments;
        std::optional<std::string> folder;
    };
    // When the option is repeated the first folder wins: "/tmp/a" is used and "/tmp/b" is ignored.
    const Case cases[] = {
        {{QStringLiteral("--snapshot-lock"), QStringLiteral("/tmp/a"),
          QStringLiteral("--snapshot-lock"), QStringLiteral("/tmp/b")},
         "/tmp/a"},
        {{QStringLiteral("--snapshot-lock")}, std::nullopt},  // no folder: a normal start
    };
    for (const Case& c : cases) {
        screens->snapshotFolders.clear();
        // The first case leaves status 0 here, which would make the second one, a start that keeps
        // running, look ended.
        record->exitStatus.reset();
        start("{}", c.arguments);
        if (c.folder) {
            ASSERT_EQ(screens->snapshotFolders.size(), 1u);
            EXPECT_EQ(screens->snapshotFolders[0], *c.folder);
            EXPECT_EQ(record->exitStatus, 0);
            EXPECT_EQ(app->status().text(), "正在启动学生端…") << "no discovery, no session";
        } else {
            EXPECT_TRUE(screens->snapshotFolders.empty());
            EXPECT_FALSE(record->exitStatus);
        }
        app.reset();
    }
}

}  // namespace
}  // namespace sonorvale::student
