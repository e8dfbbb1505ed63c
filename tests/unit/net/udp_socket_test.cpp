/*
 * Runs real UDP sockets over loopback to check port sharing, delivery on the serial queue and the
 * release of ports. Sockets receive on the fixture's queue, whose thread hands each datagram to
 * the collector, where the test thread waits for it. A plain socket without reuse options serves
 * as a probe: it can bind a port only after the sockets holding it are gone.
 */
#include "core/net/udp_socket.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/support/serial_queue.hpp"
#include "tests/unit/net/datagram_collector.hpp"

namespace sonorvale {
namespace {

using testing::DatagramCollector;

class UDPSocketTest : public ::testing::Test {
  protected:
    // Without a port the system picks a free one, which keeps tests from colliding. A failure is
    // recorded and gives nullptr, and error() is evaluated only then, because the streamed message
    // is skipped when the check passes.
    std::unique_ptr<UDPSocket> openSocket(std::optional<std::uint16_t> port = std::nullopt) {
        auto socket = UDPSocket::open(queue.context(), port, false);
        EXPECT_TRUE(socket) << socket.error().message();
        return socket ? std::move(*socket) : nullptr;
    }

    void startCollecting(UDPSocket& socket) {
        // The check runs inside the handler, so it records the thread that delivered the datagram,
        // not the one that reads the result.
        socket.startReceiving(collector.handler([this] { return queue.isCurrentThread(); }));
    }

    SerialQueue queue{"sonorvale.test.udp"};
    DatagramCollector collector;
};

// A plain socket bound to the port without reuse options, as a program that does not share.
int exclusiveSocketOn(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    // The zeroed address field means any local address, so the bind conflicts with a holder of the
    // port on any interface.
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(UDPSocketTest, SharesAPortWithAnotherReusingSocketButNotWithAnExclusiveOne) {
    auto first = openSocket();
    std::uint16_t port = first->localPort();
    ASSERT_NE(port, 0);
    auto second = openSocket(port);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->localPort(), port);

    // Both sockets have to go first, since either one would make the exclusive bind fail.
    first.reset();
    second.reset();
    int exclusive = exclusiveSocketOn(port);
    ASSERT_GE(exclusive, 0) << "closing the sockets should have freed the port";
    auto refused = UDPSocket::open(queue.context(), port, true);
    ::close(exclusive);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::address_in_use);
}

TEST_F(UDPSocketTest, DeliversPayloadAndSenderOnTheQueueSkippingEmptyDatagrams) {
    auto receiver = openSocket();
    auto sender = openSocket();
    startCollecting(*receiver);
    // Sent first on purpose: if empty datagrams were delivered, this one would be received[0] and
    // the payload check would fail.
    sender->send({}, "127.0.0.1", receiver->localPort());
    sender->send(asBytes("hello"), "127.0.0.1", receiver->localPort());

    auto received = collector.waitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].payload, "hello");
    EXPECT_EQ(received[0].host, "127.0.0.1");
    EXPECT_EQ(received[0].port, sender->localPort());
    EXPECT_TRUE(received[0].onQueueThread);
}

TEST_F(UDPSocketTest, DeliversTheLargestIpv4DatagramWhole) {
    constexpr std::size_t largest = 65'507;  // 65,535 less the IPv4 and UDP headers
    auto receiver = openSocket();
    auto sender = openSocket();
    // Asks for a receive buffer of 1,048,576 bytes, so that a default too small for the datagram
    // does not drop it.
    int size = 1 << 20;
    ::setsockopt(receiver->fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    startCollecting(*receiver);
    std::string payload(largest, 'x');
    // A different last byte shows that the end of the payload arrived in its place.
    payload.back() = 'z';
    sender->send(asBytes(payload), "127.0.0.1", receiver->localPort());

    auto received = collector.waitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].payload, payload);
}

TEST_F(UDPSocketTest, CloseReleasesTheDescriptorOnceAndEndsDelivery) {
    auto receiver = openSocket();
    auto sender = openSocket();
    startCollecting(*receiver);
    std::uint16_t port = receiver->localPort();
    sender->send(asBytes("before"), "127.0.0.1", port);
    ASSERT_EQ(collector.waitFor(1).size(), 1u);

    receiver->close();
    // A second close must do nothing, because the system may already have given the descriptor's
    // number to something else.
    receiver->close();
    EXPECT_EQ(receiver->fd(), -1);
    sender->send(asBytes("after"), "127.0.0.1", port);
    // Asking for two datagrams makes the wait last the full 200 ms unless another arrives. A count
    // of one means that only "before" was delivered.
    EXPECT_EQ(collector.waitFor(2, std::chrono::milliseconds(200)).size(), 1u);
    int exclusive = exclusiveSocketOn(port);
    EXPECT_GE(exclusive, 0) << "the port should be free once the socket is closed";
    ::close(exclusive);
}

TEST_F(UDPSocketTest, DestroyingAReceivingSocketFreesItsPort) {
    auto receiver = openSocket();
    startCollecting(*receiver);
    std::uint16_t port = receiver->localPort();
    receiver.reset();
    // The queue runs its work in order, so returning from this empty task means that earlier work
    // has finished.
    queue.sync([] {});  // let the aborted receive finish on the queue
    int exclusive = exclusiveSocketOn(port);
    EXPECT_GE(exclusive, 0);
    ::close(exclusive);
}

// Sending reports nothing here, so the test only shows that a name and an IPv6 address leave the
// socket open.
TEST_F(UDPSocketTest, IgnoresHostsThatAreNotDottedQuads) {
    auto sender = openSocket();
    sender->send(asBytes("x"), "teacher.local", 9);
    sender->send(asBytes("x"), "::1", 9);
    EXPECT_GE(sender->fd(), 0);
}

}  // namespace
}  // namespace sonorvale
