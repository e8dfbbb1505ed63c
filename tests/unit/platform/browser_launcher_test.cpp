// Which browser a pushed page opens in: Chrome, then Edge, found on PATH or at the usual
// install location, else the desktop's default; the address reaches it as one argument, and
// a browser that cannot start or ends in failure at once is reported, never taken as opened.

#include "student/platform/browser_launcher.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using namespace std::chrono_literals;
using sonorvale::testing::readFile;
using BrowserOpened = std::expected<std::string, std::string>;

// Keeps the machine's own browsers out of the tests: PATH holds just the temporary bin folder, and
// the install locations of Chrome and Edge are moved into the temporary opt folder. A test
// installs a browser by writing an executable script into one of the two.
class Browser : public ::testing::Test {
  protected:
    // A stand-in browser with the shell `body`; by default it writes each of its arguments
    // on a line of `<name>.args`.
    std::filesystem::path standIn(
        const std::filesystem::path& file,
        const std::string& body = "printf '%s\\n' \"$@\" > \"$0.args\"\n") {
        // The script names its output after $0, the path it was started by, so the file appears
        // beside the script. Without the permissions set below it could not be executed.
        std::filesystem::create_directories(file.parent_path());
        sonorvale::testing::writeFile(file, "#!/bin/sh\n" + body);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    }
    // What a stand-in wrote to `<file><suffix>`, once a whole line is there.
    static std::string writtenBy(const std::filesystem::path& file, const char* suffix) {
        auto written = file;
        written += suffix;
        // The shell creates the output file before printf fills it, so mere existence is not
        // enough. A closing newline marks the content as complete, which means that a script body
        // must end its output with one.
        auto complete = [&] {
            std::error_code missing;
            auto size = std::filesystem::file_size(written, missing);
            return !missing && size > 0 && readFile(written).ends_with('\n');
        };
        // The launcher may answer while the script is still writing, so the file is polled for up
        // to 500 times 10 ms, about five seconds. After that the result is an empty string, which
        // the callers' checks reject.
        for (int i = 0; i < 500 && !complete(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return complete() ? readFile(written) : std::string();
    }
    static std::string argumentsOf(const std::filesystem::path& file) {
        return writtenBy(file, ".args");
    }
    LinuxBrowserLauncher launcher(std::chrono::milliseconds watch = 300ms) {
        // Relies on the order of the standard candidates: Chrome at index 0, Edge at index 1. If
        // that order changes, the paths below go to the wrong browser.
        auto candidates = LinuxBrowserLauncher::standardCandidates();
        candidates[0].path = QString::fromStdString((dir / "opt/chrome").string());
        candidates[1].path = QString::fromStdString((dir / "opt/msedge").string());
        return LinuxBrowserLauncher(
            candidates,
            [this](const QUrl& url) {
                // Records the readable form of the address, not the encoded one, so tests compare
                // it with page.toString(). The result tells the launcher whether the desktop found
                // a browser.
                defaultOpened.push_back(url.toString().toStdString());
                return desktopHasBrowser;
            },
            watch);
    }
    // Opens the page and waits for the launcher's answer, which never comes at once.
    BrowserOpened open(LinuxBrowserLauncher&& launcher) {
        // The launcher is a temporary of the calling expression and therefore lives until this
        // function has returned, long enough for the event loop below to bring its answer.
        std::optional<BrowserOpened> answer;
        launcher.open(page, [&](BrowserOpened result) { answer = std::move(result); });
        EXPECT_FALSE(answer) << "answered before open returned";
        // Bounds the wait, so a launcher that stays silent yields the error "no answer" and not a
        // hanging test.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return answer.value_or(std::unexpected(std::string("no answer")));
    }

    // Must stay above path, whose initial value is built from it.
    sonorvale::testing::TempDir dir;
    // Replaces the whole PATH, which is why the scripts name /bin/sh and /bin/sleep in full and
    // otherwise use shell built-ins.
    sonorvale::testing::ScopedEnv path{"PATH", (dir / "bin").string()};
    std::vector<std::string> defaultOpened;
    bool desktopHasBrowser = true;
    // The space, ampersand, semicolon and $(id) would split the address or run a command if it
    // ever went through a shell command line.
    const QUrl page{QStringLiteral("https://classroom.sonorvale.example/a b?x=1&y=$(id);z")};
};

TEST_F(Browser, ChromeOnPathComesFirstAndGetsTheAddressAsOneArgument) {
    auto chrome = standIn(dir / "bin/google-chrome-stable");
    auto edge = standIn(dir / "bin/microsoft-edge");
    EXPECT_EQ(open(launcher()), BrowserOpened("Chrome"));
    // The script prints one line per argument, so a single line equal to the encoded address shows
    // that it arrived whole, with its space as %20.
    EXPECT_EQ(argumentsOf(chrome), page.toString(QUrl::FullyEncoded).toStdString() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "bin/microsoft-edge.args"));
    EXPECT_TRUE(defaultOpened.empty());
}

// The bin folder is not even created here, so PATH names a folder that does not exist and the
// search must go on to the install location.
TEST_F(Browser, EdgeAtItsInstallLocationIsFoundWithoutPath) {
    auto edge = standIn(dir / "opt/msedge");
    EXPECT_EQ(open(launcher()), BrowserOpened("Edge"));
    EXPECT_FALSE(argumentsOf(edge).empty());
}

TEST_F(Browser, WithoutEitherTheDesktopDefaultOpensThePage) {
    EXPECT_EQ(open(launcher()), BrowserOpened("默认浏览器"));
    EXPECT_EQ(defaultOpened, std::vector<std::string>{page.toString().toStdString()});

    // From here the script takes over from the callback. It receives the encoded address, while
    // the callback recorded the readable one, and the count of 1 below shows that the callback was
    // not called again.
    auto xdgOpen = standIn(dir / "bin/xdg-open");
    EXPECT_EQ(open(launcher()), BrowserOpened("默认浏览器"));
    EXPECT_EQ(argumentsOf(xdgOpen), page.toString(QUrl::FullyEncoded).toStdString() + "\n");
    EXPECT_EQ(defaultOpened.size(), 1u) << "xdg-open on PATH is the desktop's default";
}

TEST_F(Browser, ABrowserStillRunningAfterTheWatchHasOpenedThePage) {
    // exec turns the shell into sleep without changing the process id, so the number written by
    // echo $$ is that of the process which keeps running.
    auto chrome = standIn(dir / "bin/google-chrome", "echo $$ > \"$0.pid\"\nexec /bin/sleep 60\n");
    // The process runs for 60 seconds, so an answer after a 100 ms watch comes from the end of the
    // watch and not from an exit.
    EXPECT_EQ(open(launcher(100ms)), BrowserOpened("Chrome"));
    const auto pid = writtenBy(chrome, ".pid");
    ASSERT_FALSE(pid.empty());
    // A result of 0 means the process still exists, and the signal ends it so that it does not
    // outlive the test. stoi stops at the newline after the number.
    EXPECT_EQ(::kill(std::stoi(pid), SIGTERM), 0) << "it runs on; the launcher never stops it";
}

TEST_F(Browser, ALaunchThatFailsAtOnceIsReportedAndTheNextOneTried) {
    struct Case {
        const char* name;
        std::optional<std::string> chrome;   // the stand-in's shell body; none: not installed
        std::optional<std::string> xdgOpen;  // likewise
        bool desktopHasBrowser;
        BrowserOpened expected;
    };
    // Three rules to keep: an installed xdg-open decides for the desktop, so its exit 3 is final
    // although the callback would have succeeded; a browser's own failure is reported in place of
    // "none found" when nothing after it takes the page; and a later success hides an earlier
    // failure.
    const Case cases[] = {
        {"nothing installed, the desktop finds nothing", std::nullopt, std::nullopt, false,
         std::unexpected(std::string("未找到可用的浏览器"))},
        {"xdg-open finds no program", std::nullopt, "exit 3\n", true,
         std::unexpected(std::string("未找到可用的浏览器"))},
        {"Chrome ends in failure, nothing else", "exit 1\n", std::nullopt, false,
         std::unexpected(std::string("浏览器启动后立即退出（退出状态 1）"))},
        {"Chrome is killed at once", "kill -9 $$\n", std::nullopt, false,
         std::unexpected(std::string("浏览器启动后立即退出（信号 9）"))},
        {"Chrome ends in failure, xdg-open takes the page", "exit 1\n", "exit 0\n", false,
         BrowserOpened("默认浏览器")},
        {"Chrome ends in failure, the desktop takes the page", "exit 1\n", std::nullopt, true,
         BrowserOpened("默认浏览器")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without the scripts of the one before, which would otherwise still be
        // found on PATH.
        std::filesystem::remove_all(dir / "bin");
        std::filesystem::create_directories(dir / "bin");
        if (c.chrome) standIn(dir / "bin/google-chrome", *c.chrome);
        if (c.xdgOpen) standIn(dir / "bin/xdg-open", *c.xdgOpen);
        desktopHasBrowser = c.desktopHasBrowser;
        // The watch is as long as the deadline in open, so an answer in time comes from the
        // process ending and not from the watch running out.
        EXPECT_EQ(open(launcher(30s)), c.expected) << "a failure is seen as it happens";
    }
}

TEST_F(Browser, AProgramThatCannotBeStartedIsReportedWithTheSystemsReason) {
    std::filesystem::create_directories(dir / "bin");
    // Neither a binary nor a script with a "#!" line. With the executable bit set it is still
    // found on PATH, and the failure comes only when the system tries to run it.
    sonorvale::testing::writeFile(dir / "bin/google-chrome", "not a program");
    std::filesystem::permissions(dir / "bin/google-chrome", std::filesystem::perms::owner_all);
    // Nothing after Chrome may succeed, or its reason would not be the one reported.
    desktopHasBrowser = false;
    EXPECT_EQ(
        open(launcher()),
        BrowserOpened(std::unexpected(std::string("浏览器无法启动（程序格式无效，无法运行）"))));
}

}  // namespace
}  // namespace sonorvale::student
