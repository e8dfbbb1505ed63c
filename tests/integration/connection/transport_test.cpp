// How StudentConnection's transport and watchdog end a connection: unreachable teachers,
// failed TLS, silence before the welcome and after the heartbeat started.

#include <gtest/gtest.h>

#include "tests/integration/connection/support/scripted_teacher.hpp"
#include "tests/integration/connection/support/student_side.hpp"

namespace sonorvale {
namespace {

using testing::ScriptedTeacher;
using testing::StudentSide;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto shortTimeout = 1000ms;

// Only the read timeout is shortened; the remaining setup and tuning fields keep their defaults,
// so allowed local presentation and the loopback host still apply.
StudentSide::Setup quickWatchdog() {
    return {.tuning = {.readTimeout = shortTimeout}};
}

TEST(ConnectionTransport, UnreachableTeacherEndsWithTheWaitingReason) {
    StudentSide student;
    // Nothing in this test listens on the port, so the kernel refuses the connection at once
    // instead of leaving it to time out.
    auto port = static_cast<std::uint16_t>(testing::freePort());
    student.connect(port, testing::roomConfig({}));
    auto end = student.waitForEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->reason, "无法连接教师机 127.0.0.1：连接被拒绝");
}

TEST(ConnectionTransport, UnknownHostNameEndsWithTheWaitingReason) {
    StudentSide student;
    // Names under .invalid are reserved and do not resolve, so the lookup itself fails and the
    // port number plays no part.
    student.connect(47891, testing::roomConfig({}), {.host = "teacher.invalid"});
    auto end = student.waitForEnd();
    ASSERT_TRUE(end);
    ASSERT_TRUE(end->reason);
    // The start and the end of the reason are compared separately, which leaves the text between
    // them open.
    EXPECT_TRUE(end->reason->starts_with("无法连接教师机 teacher.invalid：")) << *end->reason;
    EXPECT_TRUE(end->reason->ends_with("解析服务器地址")) << *end->reason;
}

TEST(ConnectionTransport, PeerThatIsNoTlsServerEndsWithTheFailedReason) {
    StudentSide student;
    ScriptedTeacher teacher({.tls = false});
    student.connect(teacher.port(), testing::roomConfig({}));
    ASSERT_TRUE(teacher.waitForStudent());
    // Plain HTTP text is no TLS record, so the handshake fails after TCP has connected. That is
    // why the reason starts differently from the one for a refused connection.
    teacher.sendRaw(toBytes("HTTP/1.1 400 Bad Request\r\n\r\n"));
    auto end = student.waitForEnd();
    ASSERT_TRUE(end);
    ASSERT_TRUE(end->reason);
    EXPECT_EQ(*end->reason, "连接失败：安全连接失败（对方不是安全连接服务或协议版本不符）");
}

struct SilenceCase {
    const char* name;
    bool tls;
    int pingsBeforeSilence;  // -1: stop before the challenge is answered
    // Without a value the connection must still be open when the wait runs out.
    std::optional<std::string> reason;
};

void PrintTo(const SilenceCase& c, std::ostream* out) {
    *out << c.name;
}

class Watchdog : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(Watchdog, EndsASilentTeacherOnlyWhereTheRulesSaySo) {
    const SilenceCase& c = GetParam();
    StudentSide student;
    ScriptedTeacher teacher({.tls = c.tls});
    // Without TLS the transport never becomes ready: the silence counts from construction.
    auto silentFrom = Clock::now();
    auto& connection = student.connect(teacher.port(), testing::roomConfig({}), quickWatchdog());
    ASSERT_TRUE(teacher.waitForStudent());
    // With TLS the silence starts at the last message the teacher sends, which the student
    // may take before the sending call returns here: the mark goes just before it.
    if (c.tls && c.pingsBeforeSilence >= 0) {
        silentFrom = Clock::now();
        ASSERT_TRUE(teacher.handshake());
        ASSERT_TRUE(student.log.waitFor<ConnectionEvents::Connected>());
        // Each ping moves the mark forward, so the measured silence starts at the last one. With a
        // count of 0 the mark set before the handshake stays.
        for (int ping = 0; ping < c.pingsBeforeSilence; ++ping) {
            silentFrom = Clock::now();
            teacher.send(Packet{PacketType::ping, {}});
        }
    } else if (c.tls) {
        silentFrom = Clock::now();
        ASSERT_TRUE(teacher.challengeAndHello());
    }

    // The wait of 3500 ms is longer than the 2500 ms accepted below, so an end that comes somewhat
    // late fails with its measured time and not as a missing end.
    auto end = student.waitForEnd(shortTimeout + 2500ms);
    if (!c.reason) {
        EXPECT_FALSE(end) << "a teacher that never pings is never timed out";
        connection.cancel();
        return;
    }
    ASSERT_TRUE(end);
    EXPECT_EQ(end->reason, c.reason);
    auto took = Clock::now() - silentFrom;
    // With a timeout of 1000 ms the end must fall between 1000 and 2500 ms after the mark: the
    // lower bound catches a watchdog that fires early, the upper one leaves room for coarse checks
    // and a busy machine.
    EXPECT_GE(took, shortTimeout);
    EXPECT_LE(took, shortTimeout + 1500ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Watchdog,
    ::testing::Values(SilenceCase{"tcp_without_tls", false, -1,
                                  "连接教师机超时，请检查 IP、端口和防火墙。"},
                      SilenceCase{"no_welcome_after_hello", true, -1,
                                  "连接教师机超时，请检查 IP、端口和防火墙。"},
                      SilenceCase{"silent_after_pings", true, 2, "教师机心跳超时。"},
                      SilenceCase{"session_without_pings", true, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale
