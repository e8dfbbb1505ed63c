#include "student/platform/input_lock.hpp"

#include <QGuiApplication>

namespace sonorvale::student {

bool X11InputLock::isTrusted() const {
    return trustedIn(QGuiApplication::platformName(),
                     QString::fromLocal8Bit(qgetenv("XDG_SESSION_TYPE")),
                     QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY")));
}

bool X11InputLock::trustedIn(const QString& platformName, const QString& sessionType,
                             const QString& waylandDisplay) {
    if (platformName != QStringLiteral("xcb")) return false;
    if (sessionType.trimmed().compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0)
        return false;
    return waylandDisplay.isEmpty();
}

}  // namespace sonorvale::student
