/*
 * Checks the interface, peer and wake-on-LAN functions against a network whose every link is known
 * beforehand. The fixture builds a namespace with the ip tool before each test and deletes it
 * afterwards; without root or namespace support the tests are skipped. Test bodies call the code
 * under test through inside(), which runs it on a thread moved into that namespace, and mostly
 * compare the results afterwards on the test's own thread. The expected lists follow from the link
 * table in SetUp, so a change there means working them out again.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/net/network_interfaces.hpp"
#include "core/net/network_tools.hpp"
#include "core/net/udp_socket.hpp"
#include "core/support/serial_queue.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using NetworkInterfaces::Subnet;
using testing::runCommand;

// Packs the four parts with the first in the highest byte, the host-order form that Subnet uses:
// ip(10, 20, 0, 1) is 0x0A140001.
constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

// An isolated network namespace with interfaces of chosen names, hardware addresses and
// IPv4 subnets, so the interface queries have a known table to walk.
class NetworkNamespace : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "building a network namespace needs root; interface tests skipped";
        }
        auto added = runCommand("ip netns add " + name);
        if (added.exitCode != 0) {
            GTEST_SKIP() << "cannot create a network namespace here (" << added.output
                         << "); interface tests skipped";
        }
        // Set only after the namespace exists, because TearDown also runs when SetUp has skipped
        // the test and must not delete what was not created.
        created = true;
        ipCommand("link set lo up");
        // Walk order follows creation order.
        addLink("en0", "02:00:00:00:00:0a", "192.168.7.5/24");
        addLink("eth0", "02:00:00:00:00:0e", "10.20.0.1/16");
        addLink("en1", "02:00:00:00:00:0a", "");
        addLink("lan0", "02:00:00:00:00:1a", "192.168.50.1/24");
        addLink("docker0", "02:00:00:00:00:dc", "172.17.0.1/16");
        addLink("en10", "02:00:00:00:00:10", "");
        addLink("en2", "02:00:00:00:00:02", "");
        addLink("en3", "02:00:00:00:00:03", "10.99.0.1/24", false);
        addLink("wlan0", "02:00:00:00:00:0f", "");
    }

    void TearDown() override {
        if (created) runCommand("ip netns del " + name);
    }

    void ipCommand(const std::string& arguments) {
        // ASSERT leaves only this helper, not SetUp, so later commands still run after a failure;
        // the test is marked as failed all the same.
        auto result = runCommand("ip -n " + name + " " + arguments);
        ASSERT_EQ(result.exitCode, 0) << arguments << "\n" << result.output;
    }

    // A dummy link where the kernel has them, else an empty bridge: both carry a chosen
    // hardware address and count as broadcast-capable.
    void addLink(const std::string& link, const std::string& mac, const std::string& subnet,
                 bool up = true) {
        if (runCommand("ip -n " + name + " link add " + link + " type dummy").exitCode != 0) {
            ipCommand("link add " + link + " type bridge");
        }
        ipCommand("link set " + link + " address " + mac);
        if (!subnet.empty()) ipCommand("addr add " + subnet + " brd + dev " + link);
        if (up) ipCommand("link set " + link + " up");
    }

    // Runs `work` on a thread that has entered the namespace; sockets it opens stay there.
    void inside(const std::function<void()>& work) {
        // setns moves only the calling thread, so a separate thread keeps the test's own thread in
        // the original namespace. A failed ASSERT in here returns from the lambda and skips the
        // work.
        std::thread thread([&] {
            int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0);
            ::close(fd);
            work();
        });
        // Joining before returning makes it sound for callers to pass lambdas that capture locals
        // by reference and to read the results right after.
        thread.join();
    }

    // The process id keeps test processes that run at the same time from using the same namespace
    // name.
    std::string name = "sonorvale-test-" + std::to_string(::getpid());
    bool created = false;
};

TEST_F(NetworkNamespace, MacAddressesArePhysicalSortedByNameUniqueAndAtMostFour) {
    std::vector<std::string> macs;
    inside([&] { macs = NetworkTools::macAddresses(); });
    // en0 and en1 share one address; en10 sorts before en2; en3 counts although down; the
    // fifth (eth0) and later are cut; docker0, lan0 and lo are not physical.
    EXPECT_EQ(macs, (std::vector<std::string>{"02-00-00-00-00-0A", "02-00-00-00-00-10",
                                              "02-00-00-00-00-02", "02-00-00-00-00-03"}));
}

TEST_F(NetworkNamespace, SubnetsAddressesAndBroadcastsFollowTheInterfaceTable) {
    std::vector<Subnet> subnets;
    std::vector<std::string> addresses;
    std::vector<std::string> broadcasts;
    inside([&] {
        subnets = NetworkInterfaces::localSubnets();
        addresses = NetworkInterfaces::localAddresses();
        broadcasts = NetworkInterfaces::broadcastAddresses();
    });
    // Sorted by numeric address, so this comparison does not depend on the walk order. Loopback
    // and docker0 are part of the subnets; en3, which is down, is not.
    std::ranges::sort(subnets, {}, &Subnet::address);
    EXPECT_EQ(subnets, (std::vector<Subnet>{{ip(10, 20, 0, 1), ip(255, 255, 0, 0)},
                                            {ip(127, 0, 0, 1), ip(255, 0, 0, 0)},
                                            {ip(172, 17, 0, 1), ip(255, 255, 0, 0)},
                                            {ip(192, 168, 7, 5), ip(255, 255, 255, 0)},
                                            {ip(192, 168, 50, 1), ip(255, 255, 255, 0)}}));
    // Left unsorted on purpose of the check: the order is that of link creation, en0, eth0, lan0.
    // Loopback and docker0 are left out here although their subnets are listed above.
    EXPECT_EQ(addresses, (std::vector<std::string>{"192.168.7.5", "10.20.0.1", "192.168.50.1"}));
    std::ranges::sort(broadcasts);
    EXPECT_EQ(broadcasts,
              (std::vector<std::string>{"10.20.255.255", "172.17.255.255", "192.168.50.255",
                                        "192.168.7.255", "255.255.255.255"}));
}

TEST_F(NetworkNamespace, PeersAreJudgedAgainstTheOwnSubnets) {
    struct Case {
        const char* host;
        bool lan;
        bool local;
    };
    inside([&] {
        for (Case c : {Case{"192.168.7.20", true, false}, Case{"192.168.8.20", false, false},
                       Case{"10.20.3.4", true, false}, Case{"10.99.0.5", false, false},
                       Case{"10.20.0.1", true, true}, Case{"192.168.50.1", true, true},
                       Case{"127.0.0.1", true, true}}) {
            EXPECT_EQ(NetworkInterfaces::isLanPeer(c.host), c.lan) << c.host;
            EXPECT_EQ(NetworkTools::isLocalPeer(std::string_view(c.host)), c.local) << c.host;
        }
        // A preferred address is trimmed and kept when it is one of localAddresses. docker0's
        // address is not among them, so it falls back to the first entry, as the empty string
        // does.
        EXPECT_EQ(NetworkInterfaces::preferredLocalAddress(" 10.20.0.1\n"), "10.20.0.1");
        EXPECT_EQ(NetworkInterfaces::preferredLocalAddress("172.17.0.1"), "192.168.7.5");
        EXPECT_EQ(NetworkInterfaces::preferredLocalAddress(""), "192.168.7.5");
    });
}

TEST_F(NetworkNamespace, WakeOnLanBroadcastsTheMagicPacketThreeTimes) {
    const Bytes mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x0a};
    SerialQueue queue("sonorvale.test.wol");
    // Atomic because the receive callback counts on the queue while the test's thread reads.
    std::atomic<int> received{0};
    inside([&] {
        auto listener = UDPSocket::open(queue.context(), 9, false);
        ASSERT_TRUE(listener) << listener.error().message();
        (*listener)->startReceiving([&](ByteView payload, const std::string&, std::uint16_t) {
            // Compares the whole payload, so other datagrams that reach port 9 are not counted.
            if (Bytes(payload.begin(), payload.end()) == NetworkTools::magicPacket(mac)) {
                ++received;
            }
        });
        NetworkTools::sendWakeOnLan({mac});
        queue.sync([] {});
        // Gives datagrams still on their way time to be counted before the listener closes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (*listener)->close();
    });
    // Each pass reaches the listener at least through the en0 subnet's broadcast address.
    EXPECT_GE(received.load(), 3);
    // One pass may reach the listener through several broadcast addresses, but each of the three
    // passes should bring the same number: with two copies per pass the total is 6.
    EXPECT_EQ(received.load() % 3, 0);
}

}  // namespace
}  // namespace sonorvale
