/*
 * Checks which keyboard actions XkbEscapeActions::isEscape reports as escapes. Each table row
 * pairs a built action with the expected answer, and one parameterized test body runs once per row
 * under the row's name. The private actions share a single type and differ only in their data
 * text, so those rows test how that text is matched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

// Xlib's macros (None, Bool) clash with the test framework's names, so it comes last.
#include "student/platform/xkb_escape_actions.hpp"

namespace sonorvale::student {
namespace {

// Copies the text without its terminator and cuts it to the data field; the bytes after it stay
// zero. "Ungrab" is thus followed by a zero byte, while "UngrabX" fills all seven, so comparing
// just six bytes would confuse them.
XkbAnyAction action(unsigned char type, const char* data = "") {
    XkbAnyAction result{};
    result.type = type;
    std::memcpy(result.data, data, std::min(std::strlen(data), sizeof result.data));
    return result;
}

struct ActionCase {
    const char* name;
    XkbAnyAction action;
    bool escape;
};

class XkbEscapeActionKinds : public ::testing::TestWithParam<ActionCase> {};

TEST_P(XkbEscapeActionKinds, OnlyTheServersOwnEscapes) {
    EXPECT_EQ(XkbEscapeActions::isEscape(GetParam().action), GetParam().escape);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XkbEscapeActionKinds,
    ::testing::Values(
        ActionCase{"VtSwitch", action(XkbSA_SwitchScreen), true},
        ActionCase{"TerminateServer", action(XkbSA_Terminate), true},
        ActionCase{"BreakGrabs", action(XkbSA_XFree86Private, "Ungrab"), true},
        ActionCase{"KillGrabOwner", action(XkbSA_XFree86Private, "ClsGrb"), true},
        ActionCase{"PrintGrabsIsHarmless", action(XkbSA_XFree86Private, "PrGrbs"), false},
        ActionCase{"LongerPrivateNameIsNotUngrab", action(XkbSA_XFree86Private, "UngrabX"), false},
        ActionCase{"VideoModeIsNotAnEscape", action(XkbSA_XFree86Private, "+VMode"), false},
        ActionCase{"NoAction", action(XkbSA_NoAction), false},
        ActionCase{"SetModifiers", action(XkbSA_SetMods), false},
        ActionCase{"LockGroup", action(XkbSA_LockGroup), false},
        ActionCase{"PointerButton", action(XkbSA_PtrBtn), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale::student
