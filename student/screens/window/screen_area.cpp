/*
 * Reads the primary screen from Qt on every call, keeping nothing, and leaves the substitute area
 * to the caller.
 */
#include "student/screens/window/screen_area.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace sonorvale::student::ScreenArea {

std::optional<QRect> primaryAvailable() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::nullopt;
    return screen->availableGeometry();
}

}  // namespace sonorvale::student::ScreenArea
