#pragma once
// The screens on a desktop as a school runs one: a private X server, a real window manager
// (openbox, or xfwm4 with its compositor) and a white desktop beneath the windows. Each test
// runs once per window manager and reads the screen back as another X client sees it.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/gui/x11_display.hpp"
#include "tests/support/window_manager.hpp"

namespace sonorvale::testing {

class DesktopSession : public ::testing::TestWithParam<WindowManager::Kind> {
  protected:
    DesktopSession();
    ~DesktopSession() override;
    void SetUp() override;
    void TearDown() override;

    bool compositing() const { return manager_->compositing(); }

    // How long a test waits for the desktop to get somewhere, in milliseconds.
    static constexpr int waitLimitMs = 10'000;
    // The whole screen as it is now.
    static QImage screen();
    // The screen once `area` has stayed the same for a moment (a window manager or a
    // compositor may still be drawing); also written as a PNG for a person to look at.
    QImage settledScreen(const QRect& area, const QString& name);

    // The value of a window property holding atoms (such as _NET_WM_STATE), as atom names.
    static std::vector<std::string> atomList(const QWidget& window, const std::string& property);
    // Whether the window manager shows the window iconified (minimised).
    static bool iconified(const QWidget& window);

  private:
    class DesktopPicture;
    std::unique_ptr<WindowManager> manager_;
    std::unique_ptr<DesktopPicture> desktop_;
};

// The window-manager names of the parameter, for test names.
std::string windowManagerName(const ::testing::TestParamInfo<WindowManager::Kind>& info);

// Pixels whose red, green and blue are all below `threshold`, within `area` and where
// `counts` holds.
int darkPixels(const QImage& image, const QRect& area, int threshold,
               const std::function<bool(QPoint)>& counts = {});

}  // namespace sonorvale::testing

#define SONORVALE_ON_EVERY_WINDOW_MANAGER(Suite)                                        \
    INSTANTIATE_TEST_SUITE_P(                                                           \
        WindowManagers, Suite,                                                          \
        ::testing::Values(::sonorvale::testing::WindowManager::Kind::openbox,           \
                          ::sonorvale::testing::WindowManager::Kind::xfwm4Compositing), \
        ::sonorvale::testing::windowManagerName)
