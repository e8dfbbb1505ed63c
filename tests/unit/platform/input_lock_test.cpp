/*
 * Checks when the keyboard and mouse lock counts as effective, from two tables of cases. The X11
 * rule is a static function of platform name, session type and Wayland display, while the Wayland
 * lock is built from the list of globals a compositor announces. Both take their facts as plain
 * values, so the cases need no running display server. For Wayland the report shown to the user
 * must also agree with the lock's own verdict.
 */
#include "student/platform/input_lock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sonorvale::student {
namespace {

struct TrustCase {
    const char* name;
    const char* platform;
    const char* sessionType;
    const char* waylandDisplay;
    bool trusted;
};

class InputLockTrust : public ::testing::TestWithParam<TrustCase> {};

// Trust needs the platform xcb and no sign of Wayland in the other two values. Either sign alone
// is enough to refuse.
TEST_P(InputLockTrust, GrantedOnlyInAnX11Session) {
    const auto& c = GetParam();
    EXPECT_EQ(
        X11InputLock::trustedIn(QString::fromUtf8(c.platform), QString::fromUtf8(c.sessionType),
                                QString::fromUtf8(c.waylandDisplay)),
        c.trusted);
}

// A program under XWayland also sees the platform xcb, so the platform cannot decide alone;
// session type and display each unmask it, and capitals in the type make no difference. Offscreen
// shows the reverse: a session type of x11 does not help without xcb.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputLockTrust,
    ::testing::Values(TrustCase{"X11Session", "xcb", "x11", "", true},
                      TrustCase{"NoSessionTypeOnX11", "xcb", "", "", true},
                      TrustCase{"XWaylandBySessionType", "xcb", "wayland", "", false},
                      TrustCase{"XWaylandSessionTypeCapitals", "xcb", "Wayland", "", false},
                      TrustCase{"XWaylandByDisplayOnly", "xcb", "", "wayland-0", false},
                      TrustCase{"XWaylandBoth", "xcb", "wayland", "wayland-0", false},
                      TrustCase{"NativeWayland", "wayland", "wayland", "wayland-0", false},
                      TrustCase{"Offscreen", "offscreen", "x11", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// What each compositor's registry allows, named in the menu: the globals of headless sway
// 1.7, KWin 5.27 and Weston 10 as they announce them, shortened to what matters.
struct WaylandCase {
    const char* name;
    // No value means the registry gave no answer, which is a different case from a list that lacks
    // something. It ends unlocked.
    std::optional<std::vector<std::string>> globals;
    bool locked;
    const char* menuLine;
};

class WaylandLevel : public ::testing::TestWithParam<WaylandCase> {};

TEST_P(WaylandLevel, FollowsTheRegistryAndSaysWhatIsMissing) {
    const auto& c = GetParam();
    const WaylandInputLock lock(c.globals);
    EXPECT_EQ(lock.isTrusted(), c.locked);
    const InputLockReport report = lock.report();
    EXPECT_EQ(report.locked, c.locked);
    EXPECT_EQ(report.menuLine.toStdString(), c.menuLine);
    // The title of what is missing is filled exactly when the lock does not hold. The journal line
    // below is expected in both cases.
    EXPECT_EQ(report.missingTitle.isEmpty(), c.locked);
    EXPECT_FALSE(report.journalLine.isEmpty());
}

// Offers the layer shell and two kinds of inhibitor together, so the passing case does not show
// which of them the lock depends on.
const std::vector<std::string> swayGlobals{"wl_compositor",
                                           "wl_seat",
                                           "xdg_wm_base",
                                           "zwlr_layer_shell_v1",
                                           "zwp_keyboard_shortcuts_inhibit_manager_v1",
                                           "zwlr_input_inhibit_manager_v1"};
const std::vector<std::string> westonGlobals{"wl_compositor", "wl_seat", "xdg_wm_base",
                                             "weston_desktop_shell"};
// Differs from the Weston list only in its last name, so the case turns on the session lock alone.
const std::vector<std::string> sessionLockOnly{"wl_compositor", "wl_seat", "xdg_wm_base",
                                               "ext_session_lock_manager_v1"};
// The exact menu texts: new wording in the lock must be repeated here. The three unlocked cases
// share one line, so the menu does not tell them apart.
constexpr const char* lockedLine = "键鼠锁定：Wayland 全屏并拦截系统快捷键";
constexpr const char* freeLine =
    "⚠️ 键鼠未锁定：键鼠锁定需要 X11 桌面会话（点此查看）";

INSTANTIATE_TEST_SUITE_P(
    Compositors, WaylandLevel,
    ::testing::Values(WaylandCase{"ShortcutsInhibitor", swayGlobals, true, lockedLine},
                      WaylandCase{"NoInhibitor", westonGlobals, false, freeLine},
                      // Offered, but never used: a crash would leave the session locked.
                      WaylandCase{"SessionLockOnly", sessionLockOnly, false, freeLine},
                      WaylandCase{"RegistryUnanswered", std::nullopt, false, freeLine}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale::student
