#pragma once
// Collects datagrams delivered by a UDPSocket on its queue, so a test can wait for them.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/net/udp_socket.hpp"

namespace sonorvale::testing {

struct Datagram {
    std::string payload;
    std::string host;
    std::uint16_t port = 0;
    bool onQueueThread = false;
};

class DatagramCollector {
  public:
    // A handler for `UDPSocket::startReceiving`; `isQueueThread` tells where it ran.
    template <class QueueCheck>
    UDPSocket::Handler handler(QueueCheck isQueueThread) {
        return
            [this, isQueueThread](ByteView payload, const std::string& host, std::uint16_t port) {
                std::lock_guard lock(mutex_);
                received_.push_back({std::string(asText(payload)), host, port, isQueueThread()});
                arrived_.notify_all();
            };
    }

    // Waits until `count` datagrams arrived or the time is up; returns all arrived so far.
    std::vector<Datagram> waitFor(std::size_t count,
                                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, limit, [&] { return received_.size() >= count; });
        return received_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Datagram> received_;
};

}  // namespace sonorvale::testing
