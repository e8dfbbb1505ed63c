#pragma once
// One flow on its own: fake platform services and classroom screens, the status line and
// windowed test mode's lines, the room's default configuration, and a scratch home for what
// a flow reads or saves there.

#include <gtest/gtest.h>

#include <memory>

#include "core/config/app_config.hpp"
#include "student/app/status_line.hpp"
#include "student/app/test_mode_lines.hpp"
#include "tests/gui/app/fake_platform.hpp"
#include "tests/gui/app/fake_screens.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student::testing {

class FlowFixture : public ::testing::Test {
  protected:
    // Windowed test mode from now on: its lines go to record->testLines.
    void useWindowedTestMode() { lines = TestModeLines(true, platform.printTestLine); }

    sonorvale::testing::TempDir dir;
    sonorvale::testing::ScopedEnv home{"HOME", dir.path().string()};
    sonorvale::testing::ScopedEnv xdg{"XDG_CONFIG_HOME", (dir / "xdg").string()};
    sonorvale::testing::ScopedEnv profile{"SONORVALE_PROFILE", std::nullopt};
    std::shared_ptr<PlatformRecord> record = std::make_shared<PlatformRecord>();
    std::shared_ptr<ScreensRecord> screens = std::make_shared<ScreensRecord>();
    PlatformServices platform = fakePlatform(record);
    ClassroomScreens classroom = fakeScreens(screens, *platform.mainQueue);
    AppConfig config;
    TestModeLines lines{false, platform.printTestLine};
    StatusLine status{lines};
};

}  // namespace sonorvale::student::testing
