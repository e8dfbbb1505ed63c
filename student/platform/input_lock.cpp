/*
 * Works out whether this session lets keyboard and mouse be locked, and words the answer for the
 * menu, its explanation and the journal. `forSession` picks the class by Qt's platform. The X11
 * one reads the platform name and environment at each question, while the Wayland one fixes its
 * level when constructed from the compositor's globals. Nothing is grabbed here; the code only
 * judges and describes.
 */
#include "student/platform/input_lock.hpp"

#include <QGuiApplication>
#include <algorithm>

#include "student/platform/wayland_registry.hpp"

namespace sonorvale::student {

namespace {

const QString x11Required = QStringLiteral("键鼠锁定需要 X11 桌面会话");
const QString shortcutsInhibitGlobal = QStringLiteral("zwp_keyboard_shortcuts_inhibit_manager_v1");

}  // namespace

// Serves X11InputLock; WaylandInputLock has its own. The explanation's title and text stay empty
// when input can be locked, as there is nothing to explain.
InputLockReport InputLock::report() const {
    if (isTrusted()) {
        return {true,
                QStringLiteral("键鼠锁定权限：已开启"),
                {},
                {},
                QStringLiteral("input lock: X11 grabs of keyboard and pointer")};
    }
    return {false, QStringLiteral("⚠️ 未开启“辅助功能”权限（点此授权）"),
            x11Required,
            QStringLiteral("演示锁定通过 X11 独占键盘和鼠标。请在登录界面选择 "
                           "X11（Xorg）会话后重新登录。"),
            QStringLiteral("input lock: not granted (X11 grabs need an X11 session, Qt runs "
                           "on %1); the screens are covered, input stays free")
                .arg(QGuiApplication::platformName())};
}

// Static because the refusal comes after `report` has answered, and the text does not depend on
// any lock's state.
InputLockReport InputLock::refusedByDesktop() {
    const QString title = QStringLiteral("桌面未允许拦截系统快捷键");
    return {
        false, QStringLiteral("⚠️ 键鼠未锁定：%1（点此查看）").arg(title), title,
        QStringLiteral("此桌面没有允许演示锁定拦截系统快捷键（可能在询问时被拒绝，或已被收回），"
                       "演示时画面全屏覆盖，但键盘和鼠标不会被锁定。"),
        QStringLiteral("input lock: refused by the desktop, the Wayland compositor keeps its "
                       "shortcuts from the lock windows; the screens are covered, input stays "
                       "free")};
}

std::unique_ptr<InputLock> InputLock::forSession() {
    if (WaylandRegistry::qtRunsOnWayland()) {
        // The session's compositor does not change while the program runs.
        static const auto globals = WaylandRegistry::globals();
        return std::make_unique<WaylandInputLock>(globals);
    }
    return std::make_unique<X11InputLock>();
}

bool X11InputLock::isTrusted() const {
    return trustedIn(QGuiApplication::platformName(),
                     QString::fromLocal8Bit(qgetenv("XDG_SESSION_TYPE")),
                     QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY")));
}

// "xcb" with session "x11" and no Wayland display gives true; "xcb" with session "wayland" is
// XWayland and gives false. Case and surrounding spaces in the session type do not matter.
bool X11InputLock::trustedIn(const QString& platformName, const QString& sessionType,
                             const QString& waylandDisplay) {
    if (platformName != QStringLiteral("xcb")) return false;
    if (sessionType.trimmed().compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0)
        return false;
    // Catches a Wayland session that its type does not reveal: "tty" with display "wayland-0"
    // still gives false.
    return waylandDisplay.isEmpty();
}

// No answer and a missing global both end in `screensOnly`; `answered_` keeps them apart for the
// journal.
WaylandInputLock::WaylandInputLock(std::optional<std::vector<std::string>> globals)
    : level_(globals ? levelFor(*globals) : Level::screensOnly), answered_(globals.has_value()) {}

WaylandInputLock::Level WaylandInputLock::levelFor(const std::vector<std::string>& globals) {
    const std::string needed = shortcutsInhibitGlobal.toStdString();
    // The whole name must match, its "_v1" ending included.
    return std::ranges::find(globals, needed) != globals.end() ? Level::shortcutsInhibited
                                                               : Level::screensOnly;
}

InputLockReport WaylandInputLock::report() const {
    if (level_ == Level::shortcutsInhibited) {
        return {true,
                QStringLiteral("键鼠锁定：Wayland 全屏并拦截系统快捷键"),
                {},
                {},
                QStringLiteral("input lock: Wayland full screen on every output with the "
                               "compositor's shortcuts inhibited (%1)")
                    .arg(shortcutsInhibitGlobal)};
    }
    // Only the journal tells the two causes apart; the menu line and explanation are the same for
    // both.
    const QString journal =
        answered_ ? QStringLiteral(
                        "input lock: not available, the Wayland compositor offers no "
                        "%1; the screens are covered, input stays free")
                        .arg(shortcutsInhibitGlobal)
                  : QStringLiteral(
                        "input lock: not available, the Wayland compositor's registry "
                        "did not answer; the screens are covered, input stays free");
    return {false, QStringLiteral("⚠️ 键鼠未锁定：%1（点此查看）").arg(x11Required),
            x11Required,
            QStringLiteral("此 Wayland 桌面不支持拦截系统快捷键，演示时画面全屏覆盖，"
                           "但键盘和鼠标不会被锁定。请在登录界面选择 X11（Xorg）会话后重新登录。"),
            journal};
}

}  // namespace sonorvale::student
