#include "student/platform/input_lock.hpp"

#include <gtest/gtest.h>

#include <string>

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

TEST_P(InputLockTrust, GrantedOnlyInAnX11Session) {
    const auto& c = GetParam();
    EXPECT_EQ(
        X11InputLock::trustedIn(QString::fromUtf8(c.platform), QString::fromUtf8(c.sessionType),
                                QString::fromUtf8(c.waylandDisplay)),
        c.trusted);
}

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

}  // namespace
}  // namespace sonorvale::student
