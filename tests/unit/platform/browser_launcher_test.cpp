// Which browser a pushed page opens in: Chrome, then Edge, found on PATH or at the usual
// install location, else the desktop's default; the address reaches it as one argument.

#include "student/platform/browser_launcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::readFile;

class Browser : public ::testing::Test {
  protected:
    // A stand-in browser that writes each of its arguments on a line of `<name>.args`.
    std::filesystem::path standIn(const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        sonorvale::testing::writeFile(file, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    }
    static std::string argumentsOf(const std::filesystem::path& file) {
        auto args = file;
        args += ".args";
        auto written = [&] {
            std::error_code missing;
            auto size = std::filesystem::file_size(args, missing);
            return !missing && size > 0 && readFile(args).ends_with('\n');
        };
        for (int i = 0; i < 500 && !written(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return written() ? readFile(args) : std::string();
    }
    LinuxBrowserLauncher launcher() {
        auto candidates = LinuxBrowserLauncher::standardCandidates();
        candidates[0].path = QString::fromStdString((dir / "opt/chrome").string());
        candidates[1].path = QString::fromStdString((dir / "opt/msedge").string());
        return LinuxBrowserLauncher(candidates, [this](const QUrl& url) {
            defaultOpened.push_back(url.toString().toStdString());
            return true;
        });
    }

    sonorvale::testing::TempDir dir;
    sonorvale::testing::ScopedEnv path{"PATH", (dir / "bin").string()};
    std::vector<std::string> defaultOpened;
    const QUrl page{QStringLiteral("https://classroom.sonorvale.example/a b?x=1&y=$(id);z")};
};

TEST_F(Browser, ChromeOnPathComesFirstAndGetsTheAddressAsOneArgument) {
    auto chrome = standIn(dir / "bin/google-chrome-stable");
    auto edge = standIn(dir / "bin/microsoft-edge");
    EXPECT_EQ(launcher().open(page), "Chrome");
    EXPECT_EQ(argumentsOf(chrome), page.toString(QUrl::FullyEncoded).toStdString() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "bin/microsoft-edge.args"));
    EXPECT_TRUE(defaultOpened.empty());
}

TEST_F(Browser, EdgeAtItsInstallLocationIsFoundWithoutPath) {
    auto edge = standIn(dir / "opt/msedge");
    EXPECT_EQ(launcher().open(page), "Edge");
    EXPECT_FALSE(argumentsOf(edge).empty());
}

TEST_F(Browser, WithoutEitherTheDesktopDefaultOpensThePage) {
    EXPECT_EQ(launcher().open(page), "默认浏览器");
    EXPECT_EQ(defaultOpened, std::vector<std::string>{page.toString().toStdString()});
}

}  // namespace
}  // namespace sonorvale::student
