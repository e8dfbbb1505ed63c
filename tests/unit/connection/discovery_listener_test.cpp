#include "student/connection/discovery_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/protocol/discovery_messages.hpp"
#include "core/protocol/security.hpp"
#include "core/support/machine_info.hpp"
#include "tests/support/test_environment.hpp"
#include "tests/unit/net/datagram_collector.hpp"

namespace sonorvale {
namespace {

using testing::Datagram;
using testing::DatagramCollector;

constexpr const char* roomKey = "room-key-for-discovery-tests";

std::string request(const std::string& magic, const std::string& nonce, std::int64_t tcpPort,
                    const std::string& auth) {
    return DiscoveryRequest{magic, nonce, tcpPort, auth}.toJson().dump();
}

std::string signedRequest(const std::string& nonce, std::int64_t tcpPort,
                          const std::string& key = roomKey) {
    return request("Sonorvale-LAN-V1", nonce, tcpPort,
                   Security::sign(key, Security::discoveryRequest(nonce)));
}

std::string uppercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A teacher on its own loopback address (127.0.0.2, 127.0.0.3, …) that counts the replies.
class LoopbackTeacher {
  public:
    explicit LoopbackTeacher(const char* address) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &local.sin_addr);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << address;
        timeval timeout{0, 200'000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~LoopbackTeacher() { ::close(fd_); }
    LoopbackTeacher(const LoopbackTeacher&) = delete;
    LoopbackTeacher& operator=(const LoopbackTeacher&) = delete;

    void send(const std::string& datagram, std::int64_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    }

    // The replies that arrive before 200 ms pass without one.
    std::size_t replies() {
        std::size_t count = 0;
        char buffer[2048];
        while (::recv(fd_, buffer, sizeof buffer, 0) > 0) ++count;
        return count;
    }

  private:
    int fd_;
};

struct Found {
    std::string host;
    std::uint16_t tcpPort;
    bool offTestThread;
    bool operator==(const Found&) const = default;
};

// A listener on a free port of this machine, on a clock the test moves, and a teacher-side
// socket on another port.
class DiscoveryListenerTest : public ::testing::Test {
  protected:
    DiscoveryListenerTest() {
        config.SharedKey = roomKey;
        config.DiscoveryPort = testing::freePort(true);
        listener = std::make_unique<DiscoveryListener>(config, [this] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load()));
        });
        listener->onTeacherFound = [this](const std::string& host, std::uint16_t tcpPort) {
            std::lock_guard lock(mutex);
            found.push_back({host, tcpPort, std::this_thread::get_id() != testThread});
            foundChanged.notify_all();
        };
        auto opened = UDPSocket::open(teacherQueue.context(), std::nullopt, false);
        teacher = std::move(*opened);
        teacher->startReceiving(replies.handler([] { return true; }));
    }

    void send(const std::string& datagram) {
        teacher->send(asBytes(datagram), "127.0.0.1",
                      static_cast<std::uint16_t>(config.DiscoveryPort));
    }

    std::vector<Found> waitForFound(std::size_t count) {
        std::unique_lock lock(mutex);
        foundChanged.wait_for(lock, std::chrono::seconds(5), [&] { return found.size() >= count; });
        return found;
    }

    std::atomic<std::int64_t> nowMs = 0;
    AppConfig config;
    std::unique_ptr<DiscoveryListener> listener;
    SerialQueue teacherQueue{"sonorvale.test.teacher"};
    std::unique_ptr<UDPSocket> teacher;
    DatagramCollector replies;
    std::thread::id testThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable foundChanged;
    std::vector<Found> found;
};

TEST_F(DiscoveryListenerTest, AnswersAValidRequestAtItsSourceAndReportsTheTeacher) {
    ASSERT_TRUE(listener->start());
    send(signedRequest("nonce-one", 47891));

    auto received = replies.waitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].port, config.DiscoveryPort) << "the reply comes from the discovery port";
    auto json = JsonFields::parseObject(received[0].payload);
    ASSERT_TRUE(json);
    auto reply = DiscoveryResponse::fromJson(*json);
    ASSERT_TRUE(reply) << received[0].payload;
    EXPECT_EQ(reply->Magic, "Sonorvale-LAN-V1");
    EXPECT_EQ(reply->MachineName, MachineInfo::name());
    EXPECT_TRUE(Security::verify(
        roomKey, Security::discoveryResponse("nonce-one", reply->MachineName), reply->Auth));
    EXPECT_EQ(waitForFound(1), (std::vector<Found>{{"127.0.0.1", 47891, true}}));
}

TEST_F(DiscoveryListenerTest, DropsInvalidRequestsWithoutReplyOrReport) {
    ASSERT_TRUE(listener->start());
    struct Case {
        const char* name;
        std::string datagram;
    };
    std::string auth = Security::sign(roomKey, Security::discoveryRequest("n"));
    std::vector<Case> invalid{
        {"magic in other case", request("sonorvale-lan-v1", "n", 5000, auth)},
        {"wrong key", signedRequest("n", 5000, "another-room-key")},
        {"port 0", signedRequest("n", 0)},
        {"port 65536", signedRequest("n", 65536)},
        {"negative port", signedRequest("n", -1)},
        {"empty nonce", signedRequest("", 5000)},
        {"proof of another nonce", request("Sonorvale-LAN-V1", "m", 5000, auth)},
        {"missing Auth", R"({"Magic":"Sonorvale-LAN-V1","Nonce":"n","TcpPort":5000})"},
        {"fractional port",
         R"({"Magic":"Sonorvale-LAN-V1","Nonce":"n","TcpPort":1.5,"Auth":")" + auth + "\"}"},
        {"array", "[1,2,3]"},
        {"not JSON", "hello teacher"},
        {"invalid UTF-8", "{\"Magic\":\"\xff\xfe\"}"},
    };
    for (const auto& c : invalid) send(c.datagram);
    // Datagrams on loopback arrive in order: once the marker is answered, all were handled.
    send(signedRequest("marker", 4242));

    EXPECT_EQ(waitForFound(1), (std::vector<Found>{{"127.0.0.1", 4242, true}}));
    EXPECT_EQ(replies.waitFor(2, std::chrono::milliseconds(200)).size(), 1u);
}

TEST_F(DiscoveryListenerTest, AcceptsUppercaseProofsAndAlternatingTeachers) {
    ASSERT_TRUE(listener->start());
    LoopbackTeacher first("127.0.0.2");
    LoopbackTeacher second("127.0.0.3");
    std::string auth = Security::sign(roomKey, Security::discoveryRequest("n1"));
    first.send(request("Sonorvale-LAN-V1", "n1", 6001, uppercase(auth)), config.DiscoveryPort);
    second.send(signedRequest("n2", 6002), config.DiscoveryPort);
    ASSERT_EQ(waitForFound(2).size(), 2u);
    nowMs += 1'000;  // both teachers' next round
    first.send(signedRequest("n3", 6001), config.DiscoveryPort);

    EXPECT_EQ(waitForFound(3), (std::vector<Found>{{"127.0.0.2", 6001, true},
                                                   {"127.0.0.3", 6002, true},
                                                   {"127.0.0.2", 6001, true}}));
    EXPECT_EQ(first.replies(), 2u);
    EXPECT_EQ(second.replies(), 1u);
}

TEST_F(DiscoveryListenerTest, AnswersOneAddressOnlyOnceASecond) {
    ASSERT_TRUE(listener->start());
    LoopbackTeacher flooder("127.0.0.2");
    LoopbackTeacher teacher("127.0.0.3");
    const std::string first = signedRequest("flood-0", 6001);
    flooder.send(first, config.DiscoveryPort);
    for (int i = 1; i < 50; ++i) {
        flooder.send(signedRequest("flood-" + std::to_string(i), 6001), config.DiscoveryPort);
    }
    // Datagrams on loopback arrive in order: once the marker is reported, all were handled.
    teacher.send(signedRequest("marker", 6002), config.DiscoveryPort);
    ASSERT_EQ(waitForFound(2),
              (std::vector<Found>{{"127.0.0.2", 6001, true}, {"127.0.0.3", 6002, true}}));
    EXPECT_EQ(flooder.replies(), 1u);

    nowMs += 900;
    flooder.send(first, config.DiscoveryPort);  // a replay stays unanswered
    flooder.send(signedRequest("next round", 6005), config.DiscoveryPort);
    EXPECT_EQ(waitForFound(3).back(), (Found{"127.0.0.2", 6005, true}))
        << "the next second gets its answer";
    EXPECT_EQ(flooder.replies(), 1u);
}

TEST_F(DiscoveryListenerTest, DropsCopiesOfAnAnsweredRequestFromAnyAddress) {
    ASSERT_TRUE(listener->start());
    LoopbackTeacher teacher("127.0.0.2");
    LoopbackTeacher forger("127.0.0.3");
    LoopbackTeacher replayer("127.0.0.4");
    const std::string answered = signedRequest("next", 6002);
    struct Step {
        LoopbackTeacher& from;
        std::string datagram;
    };
    const std::vector<Step> steps{
        {forger, signedRequest("next", 6003, "another-room-key")},  // forged, the next nonce
        {teacher, answered},                                        // still answered
        {forger, answered},                                         // a verbatim copy
        {replayer, signedRequest("next", 6004)},                    // the nonce, another port
        {forger, signedRequest("fresh", 6003)},  // the forger's address used nothing up
    };
    for (const auto& step : steps) step.from.send(step.datagram, config.DiscoveryPort);

    EXPECT_EQ(waitForFound(2),
              (std::vector<Found>{{"127.0.0.2", 6002, true}, {"127.0.0.3", 6003, true}}));
    EXPECT_EQ(teacher.replies(), 1u);
    EXPECT_EQ(forger.replies(), 1u);
    EXPECT_EQ(replayer.replies(), 0u);
}

TEST_F(DiscoveryListenerTest, ReportsABindFailureAndStopsListeningOnStop) {
    // A socket without reuse options keeps the port to itself.
    int exclusive = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(config.DiscoveryPort));
    ASSERT_EQ(::bind(exclusive, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto refused = listener->start();
    ::close(exclusive);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "端口已被其他程序占用");

    ASSERT_TRUE(listener->start()) << "a later start may succeed";
    listener->stop();
    send(signedRequest("late", 5000));
    EXPECT_TRUE(replies.waitFor(1, std::chrono::milliseconds(200)).empty());
    EXPECT_TRUE(waitForFound(0).empty());
}

TEST(DiscoveryAnswer, StillReportsTheTeacherWhenTheReplyCannotBeEncoded) {
    std::string datagram = signedRequest("n", 47891);
    auto answer = DiscoveryListener::answer(asBytes(datagram), roomKey,
                                            [] { return std::string("bad \xff name"); });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->reply);
    EXPECT_EQ(answer->tcpPort, 47891);
}

}  // namespace
}  // namespace sonorvale
