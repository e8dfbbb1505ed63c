// The key guard's handling of its guardian process, with stand-in guardians (shell scripts
// that speak the guardian's lines and write what happens to them beside themselves): the
// release never holds up the event loop, a guardian that does not end is terminated and then
// killed, and a lock engaged again starts its guardian only once the released one is gone.

#include "student/platform/server_key_guard.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

constexpr int guardWaitMilliseconds = 20000;

std::vector<std::string>& screensWarnings() {
    static std::vector<std::string> lines;
    return lines;
}

void keepScreensWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && context.category == std::string_view("sonorvale.screens"))
        screensWarnings().push_back(text.toStdString());
}

class GuardianStandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        screensWarnings().clear();
        previousHandler = qInstallMessageHandler(keepScreensWarning);
    }
    void TearDown() override { qInstallMessageHandler(previousHandler); }

    // A key guard whose guardian is the shell script `body`.
    void makeGuard(const std::string& body) {
        sonorvale::testing::writeFile(script, "#!/bin/sh\n" + body);
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        guard = std::make_unique<XkbServerKeyGuard>(QString::fromStdString(script.string()));
    }
    bool engaged() {
        return QTest::qWaitFor([&] { return guard->engaged(); }, guardWaitMilliseconds);
    }
    bool released() {
        return QTest::qWaitFor([&] { return !guard->releasing(); }, guardWaitMilliseconds);
    }
    // What the stand-ins wrote into the file beside them.
    std::string written() const { return sonorvale::testing::readFile(script.string() + ".log"); }
    static bool warned(const std::string& text) {
        for (const auto& line : screensWarnings())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // The stand-ins never reach this display; the guard only needs one to be named.
    sonorvale::testing::ScopedEnv display{"DISPLAY", ":65000"};
    sonorvale::testing::TempDir folder;
    const std::filesystem::path script = folder / "guardian";
    std::unique_ptr<XkbServerKeyGuard> guard;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(GuardianStandIn, OneThatDoesNotEndIsTerminatedThenKilledWhileTheEventLoopTurns) {
    // Ignores the end of its input and SIGTERM, and removed something it never restores.
    makeGuard(
        "trap 'echo terminated >> \"$0.log\"' TERM\n"
        "echo 'removed record-1'\n"
        "echo engaged\n"
        "while :; do sleep 0.05; done\n");
    guard->engage();
    ASSERT_TRUE(engaged());
    int ticksWhileReleasing = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (guard->releasing()) ++ticksWhileReleasing;
    });
    ticks.start(50);

    QElapsedTimer sinceRelease;
    sinceRelease.start();
    guard->release();
    EXPECT_TRUE(guard->releasing()) << "release() returns before the guardian ended";
    ASSERT_TRUE(released());
    EXPECT_GT(ticksWhileReleasing, 0) << "the event loop turned meanwhile";
    EXPECT_EQ(written(), "terminated\n") << "terminated once, then killed";
    EXPECT_GE(sinceRelease.elapsed(), 2 * XkbServerKeyGuard::releaseWaitMilliseconds * 9 / 10)
        << "after both deadlines";
    EXPECT_TRUE(warned("escape keys cannot be restored"))
        << "the program restores what the guardian did not (here without a display)";
}

TEST_F(GuardianStandIn, ALockEngagedAgainStartsItsGuardianOnceTheReleasedOneEnded) {
    // Slow to finish after the end of its input, then restores what it removed.
    makeGuard(
        "echo start >> \"$0.log\"\n"
        "echo 'removed record-1'\n"
        "echo engaged\n"
        "cat > /dev/null\n"
        "sleep 0.3\n"
        "echo end >> \"$0.log\"\n"
        "echo restored\n");
    guard->engage();
    ASSERT_TRUE(engaged());
    guard->release();
    guard->engage();
    ASSERT_TRUE(engaged()) << "the next guardian engaged";

    EXPECT_EQ(written(), "start\nend\nstart\n");
    guard->release();
    ASSERT_TRUE(released());
    EXPECT_EQ(screensWarnings(), std::vector<std::string>{})
        << "no restore without a guardian: the guardians' last lines said they restored";
}

}  // namespace
}  // namespace sonorvale::student
