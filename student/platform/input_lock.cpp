#include "student/platform/input_lock.hpp"

#include <QGuiApplication>

namespace sonorvale::student {

bool X11InputLock::isTrusted() const {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

}  // namespace sonorvale::student
