#pragma once
// The controller on a scratch home, with fake platform services and fake classroom screens,
// and how long its tests wait (QTest::qWaitFor) for the program to get somewhere.

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "student/app/student_app.hpp"
#include "tests/gui/app/fake_platform.hpp"
#include "tests/gui/app/fake_screens.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student::testing {

class AppFixture : public ::testing::Test {
  protected:
    // Starts the controller with the configuration text given (none: no file).
    void start(std::optional<std::string> configText, QStringList arguments = {}) {
        std::filesystem::create_directories(configPath().parent_path());
        if (configText) sonorvale::testing::writeFile(configPath(), *configText);
        auto platform = fakePlatform(record);
        if (adjustPlatform) adjustPlatform(platform);
        auto classroomScreens = fakeScreens(screens, *platform.mainQueue);
        app = std::make_unique<StudentApp>(arguments, std::move(platform),
                                           std::move(classroomScreens));
        app->startUp();
    }
    std::filesystem::path configPath() const { return dir / "room/config.json"; }
    std::filesystem::path profilePath() const { return dir / "xdg/Sonorvale/student-profile.json"; }

    sonorvale::testing::TempDir dir;
    sonorvale::testing::ScopedEnv home{"HOME", dir.path().string()};
    sonorvale::testing::ScopedEnv xdg{"XDG_CONFIG_HOME", (dir / "xdg").string()};
    sonorvale::testing::ScopedEnv config{"SONORVALE_CONFIG", configPath().string()};
    sonorvale::testing::ScopedEnv profile{"SONORVALE_PROFILE", std::nullopt};
    std::shared_ptr<PlatformRecord> record = std::make_shared<PlatformRecord>();
    std::shared_ptr<ScreensRecord> screens = std::make_shared<ScreensRecord>();
    std::unique_ptr<StudentApp> app;
    // Replaces fakes by real services over the scratch folder before each start.
    std::function<void(PlatformServices&)> adjustPlatform;
};

// In milliseconds.
inline constexpr int waitLimitMs = 10'000;

}  // namespace sonorvale::student::testing
