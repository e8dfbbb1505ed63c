#pragma once
// The controller on a scratch home, with fake platform services and fake classroom screens,
// and a way to run the program's event loop until something has happened.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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

// Runs the program's event loop until `done` or ten seconds have passed.
inline bool processEventsUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

}  // namespace sonorvale::student::testing
