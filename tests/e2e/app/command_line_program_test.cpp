// The program's command line as an administrator meets it: --help and --version answer
// without a display, Qt's own options still work, and a wrong option ends with status 2.

#include <gtest/gtest.h>

#include "core/support/version.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using testing::BackgroundProcess;

// GoogleTest builds a new fixture, and so a new directory, for each test. The tests depend on
// that: a config.json or shots folder found afterwards can only come from the program just run.
class ProgramCommandLine : public ::testing::Test {
  protected:
    // No display of any kind: the program must answer before Qt looks for one.
    BackgroundProcess run(std::vector<std::string> arguments, std::string platform = "") {
        // Just the runtime folder is made. The home, xdg and config.json paths are merely named,
        // and config.json has to be absent beforehand for the checks on it to mean anything.
        std::filesystem::create_directories(dir / "runtime");
        // A runtime directory with wider rights can draw a warning from Qt, which would upset the
        // tests that compare the whole output or count its lines.
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
        return BackgroundProcess(testing::binaryDir() / "student/app/sonorvale-student",
                                 std::move(arguments),
                                 {{"HOME", (dir / "home").string()},
                                  {"XDG_CONFIG_HOME", (dir / "xdg").string()},
                                  {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                                  {"SONORVALE_CONFIG", (dir / "config.json").string()},
                                  {"DISPLAY", ""},
                                  {"WAYLAND_DISPLAY", ""},
                                  {"QT_QPA_PLATFORM", platform}});
    }
    testing::TempDir dir;
};

TEST_F(ProgramCommandLine, HelpAndVersionAnswerWithoutADisplay) {
    {
        auto program = run({"--version"});
        // Waiting for the exit comes first, so that the output compared next is complete.
        EXPECT_EQ(program.waitForExit(), 0);
        // Compared as a whole, so one further line of output fails the test. SONORVALE_VERSION has
        // to be a string literal, since it is joined to its neighbours at compile time.
        EXPECT_EQ(program.output(), "sonorvale-student " SONORVALE_VERSION " (protocol 3)\n");
    }
    auto program = run({"--help"});
    EXPECT_EQ(program.waitForExit(), 0);
    const auto output = program.output();
    EXPECT_TRUE(output.starts_with("Usage: sonorvale-student [options]\n")) << output;
    EXPECT_NE(output.find("--snapshot-lock DIR"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json")) << "nothing started";
}

TEST_F(ProgramCommandLine, QtsOwnOptionsAreNotUnknown) {
    // The platform comes as Qt's single-dash option with a separate value, while QT_QPA_PLATFORM
    // stays empty. Were either word taken for an unknown option, the status would not be 0.
    auto program = run({"-platform", "offscreen", "--version"});
    EXPECT_EQ(program.waitForExit(), 0) << program.output();
    EXPECT_EQ(program.output(), "sonorvale-student " SONORVALE_VERSION " (protocol 3)\n");
}

TEST_F(ProgramCommandLine, AnUnknownOptionEndsWithOneLineAndStatusTwo) {
    // The empty platform is the harder case: with no display Qt would abort while starting, so
    // status 2 shows that the options were checked before that.
    for (const char* platform : {"offscreen", ""}) {
        // One wrong option is followed by a valid one, --snapshot-lock, which must then have no
        // effect either: the shots folder must not appear.
        auto program = run({"--windowed", "--snapshot-lock", (dir / "shots").string()}, platform);
        EXPECT_EQ(program.waitForExit(), 2) << platform;
        EXPECT_EQ(program.lines().size(), 1u) << program.output();
        EXPECT_NE(program.output().find("'windowed'"), std::string::npos) << program.output();
        EXPECT_FALSE(std::filesystem::exists(dir / "shots")) << "no snapshot mode";
        EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
    }
}

}  // namespace
}  // namespace sonorvale
