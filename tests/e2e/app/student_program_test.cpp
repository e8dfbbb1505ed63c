// The real student program, started as a user would start it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/protocol/discovery_messages.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/protocol/security.hpp"
#include "core/support/json_fields.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/private_x_server.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using testing::BackgroundProcess;
using namespace std::chrono_literals;

// Each test gets its own temporary folder, and the home, configuration, runtime and cache paths
// all point into it. A run therefore neither reads the user's own settings nor meets the lock of a
// student running elsewhere.
class StudentProgram : public ::testing::Test {
  protected:
    std::filesystem::path program() const {
        return testing::binaryDir() / "student/app/sonorvale-student";
    }
    // Not a plain getter: it creates the runtime folder and narrows it to its owner (mode 0700),
    // which the XDG rules demand of such a folder.
    BackgroundProcess::Environment environment(const std::string& platform = "offscreen") const {
        std::filesystem::create_directories(dir / "runtime");
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
        return {{"HOME", (dir / "home").string()},
                {"XDG_CONFIG_HOME", (dir / "xdg").string()},
                {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                {"XDG_CACHE_HOME", (dir / "cache").string()},
                {"SONORVALE_CONFIG", config().string()},
                {"QT_QPA_PLATFORM", platform},
                // A desktop session's locale, whatever the tests run in: without one, Qt
                // names windows for older X clients (WM_NAME) in broken characters.
                {"LANG", "C.UTF-8"}};
    }
    // Gives the path only. The "room" folder does not exist yet, so a test that writes its own
    // configuration creates the parent first.
    std::filesystem::path config() const { return dir / "room/config.json"; }

    // As a fixture member it outlives the BackgroundProcess objects, which are locals of the test
    // bodies.
    testing::TempDir dir;
};

// No configuration is written beforehand, so the file parsed below can only come from the program
// itself.
TEST_F(StudentProgram, WritesTheDefaultConfigurationAndRunsInWindowedTestMode) {
    BackgroundProcess student(program(), {"--windowed-test"}, environment());
    ASSERT_TRUE(student.waitForLine("[mac-student] 状态：")) << student.output();
    auto written = Json::parse(testing::readFile(config()));
    // Counts the top-level settings of the file, so adding or removing a default setting means
    // changing this number too.
    EXPECT_EQ(written.size(), 23u);
    // An empty result means the program is still running; an exit with code 0 would be a value and
    // fail this as well.
    EXPECT_FALSE(student.waitForExit(300ms)) << "keeps running until its watchdog";
    student.signal(SIGTERM);
    // Waiting for the end makes the output complete before it is searched for the secrets.
    student.waitForExit();
    // The secrets of the room never reach the output, not even in test mode.
    EXPECT_EQ(student.output().find(written["SharedKey"].get<std::string>()), std::string::npos);
    EXPECT_EQ(student.output().find(written["UnlockPassword"].get<std::string>()),
              std::string::npos);
}

TEST_F(StudentProgram, SecondInstanceEndsAtOnceAndSaysWhichCopyRuns) {
    // With a runtime folder, and without one (the lock then lives in the user's cache).
    for (const std::string& runtime : {(dir / "runtime").string(), std::string()}) {
        SCOPED_TRACE("XDG_RUNTIME_DIR=" + runtime);
        auto env = environment();
        // The entry is changed in place, since appending would leave two values for one name. The
        // empty string of the second round stands for "not set", as the XDG rules treat it.
        for (auto& [name, value] : env) {
            if (name == "XDG_RUNTIME_DIR") value = runtime;
        }
        BackgroundProcess first(program(), {"--windowed-test"}, env);
        // The second copy starts only after this line, when the first is up and holds the lock.
        // Without the wait either of them could win.
        ASSERT_TRUE(first.waitForLine("[mac-student] 状态："));
        BackgroundProcess second(program(), {"--windowed-test"}, env);
        EXPECT_EQ(second.waitForExit(10s), 0);
        // No test-mode line at all: the second copy gives up before it reports a status.
        EXPECT_EQ(second.output().find("[mac-student]"), std::string::npos) << second.output();
        EXPECT_NE(second.output().find("another copy is already running (pid " +
                                       std::to_string(first.pid()) + ")"),
                  std::string::npos)
            << second.output();
        EXPECT_FALSE(first.waitForExit(0ms));
        // With the empty value the lock is expected at cache/Sonorvale/sonorvale-student.lock,
        // otherwise directly in the runtime folder.
        const auto lockFolder = runtime.empty() ? dir / "cache/Sonorvale" : dir / "runtime";
        EXPECT_TRUE(std::filesystem::exists(lockFolder / "sonorvale-student.lock"));
    }
}

TEST_F(StudentProgram, InvalidConfigurationShowsTheAlertAndEndsWhenClosed) {
    testing::PrivateXServer display;
    if (!display.available()) GTEST_SKIP() << "Xvfb is not available";
    if (testing::runCommand("command -v xdotool").exitCode != 0) GTEST_SKIP() << "no xdotool";
    std::filesystem::create_directories(config().parent_path());
    testing::writeFile(config(), R"({"UnlockPassword": "12345"})");
    // The offscreen platform has no windows that xdotool could find, so this test needs xcb and an
    // X server of its own.
    auto env = environment("xcb");
    env.emplace_back("DISPLAY", display.name());
    BackgroundProcess student(program(), {}, env);

    // In UTF-8 whatever the tests' locale, for the Chinese window name.
    std::string xdotool = "DISPLAY=" + display.name() + " LC_ALL=C.UTF-8 timeout 15 xdotool ";
    // --sync blocks until a window of that name exists, and `timeout 15` bounds the wait. Running
    // out of time gives a non-zero exit code, which the ASSERT reports.
    auto found = testing::runCommand(xdotool + "search --sync --name 澄岚课堂同屏学生端");
    ASSERT_EQ(found.exitCode, 0) << found.output << student.output();
    EXPECT_FALSE(student.waitForExit(200ms)) << "the alert waits for the student";
    // The search prints one window id per line; the first is used.
    auto window = found.output.substr(0, found.output.find('\n'));
    // Both steps are chained in one call: the focus is awaited first, because Return goes to
    // whichever window holds it.
    testing::runCommand(xdotool + "windowfocus --sync " + window + " key Return");
    EXPECT_EQ(student.waitForExit(10s), 1) << student.output();
}

// A UDP socket on 127.0.0.1 that asks the program for itself as a teacher would.
class DiscoveryProbe {
  public:
    DiscoveryProbe() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        // Two seconds without a datagram count as "no answer", so each request that is refused
        // costs the test that long.
        timeval timeout{2, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~DiscoveryProbe() { ::close(fd_); }
    // Sends one request and waits for one datagram. The result is empty on a timeout, a receive
    // error or an empty datagram alike, and nothing is sent again.
    std::optional<std::string> ask(int port, const std::string& sharedKey,
                                   const std::string& nonce) {
        DiscoveryRequest request{
            .Magic = std::string(ProtocolInfo::discoveryMagic),
            .Nonce = nonce,
            .TcpPort = 47891,
            .Auth = Security::sign(sharedKey, Security::discoveryRequest(nonce))};
        std::string datagram = request.toJson().dump();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
                 sizeof address);
        // Larger than the biggest UDP payload, so recv cannot cut a reply short.
        char buffer[65536];
        ssize_t received = ::recv(fd_, buffer, sizeof buffer, 0);
        if (received <= 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(received));
    }

  private:
    int fd_;
};

TEST_F(StudentProgram, AnswersDiscoveryRequestsWithAVerifiedReply) {
    // The port is chosen first and handed to the program in its configuration, so the probe knows
    // where to ask.
    int port = testing::freePort(true);
    std::filesystem::create_directories(config().parent_path());
    const std::string sharedKey = "room-key-for-discovery";
    testing::writeFile(config(), Json{{"DiscoveryPort", port}, {"SharedKey", sharedKey}}.dump());
    BackgroundProcess student(program(), {"--windowed-test"}, environment());
    // The request must not leave earlier: a datagram sent to a port nobody has bound is lost, and
    // the probe does not repeat it.
    ASSERT_TRUE(student.waitForLine("[mac-student] 状态：等待教师机连接")) << student.output();

    DiscoveryProbe probe;
    auto reply = probe.ask(port, sharedKey, "nonce-1");
    ASSERT_TRUE(reply);
    auto response = DiscoveryResponse::fromJson(Json::parse(*reply));
    ASSERT_TRUE(response) << *reply;
    // The signature covers the nonce and the machine name together, so a reply to another request
    // or with a changed name would not verify.
    EXPECT_TRUE(Security::verify(
        sharedKey, Security::discoveryResponse("nonce-1", response->MachineName), response->Auth));
    // The reply to nonce-1 has already been read from this socket, so a datagram arriving now
    // would be an answer to the wrong key.
    EXPECT_FALSE(probe.ask(port, "another-room-key", "nonce-2")) << "a wrong key gets no answer";
}

TEST_F(StudentProgram, ReportsADiscoveryPortThatCannotBeBound) {
    int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);  // no reuse options: nobody can share it
    sockaddr_in address{};
    // The port stays 0, which lets the system pick a free one; getsockname below reads back which.
    // Binding to INADDR_ANY occupies it on every local IPv4 address.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);
    std::filesystem::create_directories(config().parent_path());
    // getsockname gives the port in network byte order, the configuration holds a plain number.
    testing::writeFile(config(), Json{{"DiscoveryPort", ntohs(address.sin_port)}}.dump());
    BackgroundProcess student(program(), {"--windowed-test"}, environment());
    EXPECT_TRUE(
        student.waitForLine("[mac-student] 状态：无法启动学生端网络服务：端口已被其他程序占用"))
        << student.output();
    ::close(blocker);
}

}  // namespace
}  // namespace sonorvale
