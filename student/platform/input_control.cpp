/*
 * Answers yes only while Qt's platform plugin is xcb, its X11 one.
 */
#include "student/platform/input_control.hpp"

#include <QGuiApplication>

namespace sonorvale::student::InputControl {

bool isTrusted() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

}  // namespace sonorvale::student::InputControl
