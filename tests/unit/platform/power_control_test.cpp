// The Linux power request with no desktop session or system bus reachable: the stand-in
// systemctl first on PATH answers, and refusals become the message teachers look for.

#include "student/platform/power_control.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::ScopedEnv;

class LinuxPower : public ::testing::Test {
  protected:
    void standIn(const std::string& body) {
        std::filesystem::create_directories(dir / "bin");
        sonorvale::testing::writeFile(dir / "bin/systemctl", "#!/bin/sh\n" + body);
        std::filesystem::permissions(dir / "bin/systemctl", std::filesystem::perms::owner_all);
    }

    sonorvale::testing::TempDir dir;
    // Neither bus exists, so no real session manager or logind is ever reached.
    ScopedEnv sessionBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-session").string()};
    ScopedEnv systemBus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-system").string()};
    ScopedEnv path{"PATH", (dir / "bin").string()};
};

TEST_F(LinuxPower, SystemctlOnPathIsTheLastWayAndGetsTheRightVerb) {
    standIn("printf '%s\\n' \"$@\" >> \"$0.asked\"\n");
    LinuxPowerControl power;
    EXPECT_TRUE(power.execute("restart"));
    EXPECT_TRUE(power.execute("shutdown"));
    EXPECT_TRUE(power.execute("anything else"));
    EXPECT_EQ(sonorvale::testing::readFile(dir / "bin/systemctl.asked"),
              "reboot\npoweroff\npoweroff\n");
}

TEST_F(LinuxPower, EveryRefusalEndsInTheMessageWithTheFirstAndLastReason) {
    struct Case {
        const char* name;
        std::optional<std::string> systemctl;
        std::string lastReason;
    };
    const Case cases[] = {
        {"refused", "echo 'Interactive authentication required.' >&2\nexit 1\n",
         "systemctl 退出状态 1"},
        {"silent failure", "exit 3\n", "systemctl 退出状态 3"},
        {"no systemctl", std::nullopt, "找不到 systemctl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "bin");
        if (c.systemctl) standIn(*c.systemctl);
        auto done = LinuxPowerControl().execute("shutdown");
        ASSERT_FALSE(done);
        const std::string& message = done.error();
        EXPECT_TRUE(message.starts_with("系统拒绝执行（")) << message;
        EXPECT_TRUE(message.ends_with("中允许课堂同屏学生端。")) << message;
        EXPECT_TRUE(message.contains("；" + c.lastReason + "）")) << message;
        EXPECT_TRUE(message.starts_with("系统拒绝执行（无法连接系统消息总线；")) << message;
    }
}

}  // namespace
}  // namespace sonorvale::student
