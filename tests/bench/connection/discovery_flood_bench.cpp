// What a flood of signed discovery requests costs the student: 50,000 valid requests a second
// from one loopback address (127.0.0.2), or spread over 500 addresses (127.1.x.y), while a
// teacher on 127.0.0.1 asks once a second.
// Each iteration is one of the teacher's rounds. Counters: the listener's share of one core
// (goal: under 30 %), the longest the teacher waited to be reported, from its first
// unanswered request (goal: under 2 s), the rounds it was not answered in, the flood's rate, how
// many flood requests were answered, and datagrams the kernel dropped for a full receive buffer
// (all sockets, the flood's unread replies included). Arg 0 runs without the flood, as the
// baseline; arg 2 floods with requests signed by another room's key, which cannot be told apart
// before their proof is checked; arg 3 floods with valid requests from the 500 addresses, so
// that nothing kept per address can hold the flood back.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/protocol/discovery_messages.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/protocol/security.hpp"
#include "student/connection/discovery_listener.hpp"
#include "tests/support/test_environment.hpp"

namespace {

using namespace sonorvale;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* roomKey = "room-key-for-the-flood";
constexpr int floodPerSecond = 50'000;
constexpr int burstsPerSecond = 1'000;

std::string signedRequest(const std::string& nonce, const char* key = roomKey) {
    return DiscoveryRequest{std::string(ProtocolInfo::discoveryMagic), nonce, 47891,
                            Security::sign(key, Security::discoveryRequest(nonce))}
        .toJson()
        .dump();
}

double cpuSeconds(clockid_t clock) {
    timespec time{};
    ::clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// The kernel's count of UDP datagrams dropped for a full receive buffer (all sockets).
long udpReceiveBufferErrors() {
    std::ifstream snmp("/proc/net/snmp");
    std::string names;
    std::string values;
    while (std::getline(snmp, names) && std::getline(snmp, values)) {
        if (!names.starts_with("Udp:")) continue;
        std::istringstream nameStream(names);
        std::istringstream valueStream(values);
        std::string name;
        std::string value;
        while (nameStream >> name && valueStream >> value) {
            if (name == "RcvbufErrors") return std::stol(value);
        }
    }
    return 0;
}

// A datagram socket bound to one loopback address, sending to the listener's port.
class LoopbackSender {
  public:
    LoopbackSender(const char* address, int port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(static_cast<std::uint16_t>(port));
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~LoopbackSender() { ::close(fd_); }
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;

    void send(const std::string& datagram) {
        ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to_),
                 sizeof to_);
    }

  private:
    int fd_;
    sockaddr_in to_{};
};

// Requests with 1,000 different nonces from 127.0.0.2 or from 500 addresses in turn, in
// bursts every millisecond, signed with the room's key or another one.
class Flood {
  public:
    Flood(int port, const char* key, int addresses) {
        for (int i = 0; i < 1'000; ++i) {
            requests_.push_back(signedRequest("flood-" + std::to_string(i), key));
        }
        for (int i = 0; i < addresses; ++i) {
            const std::string address = addresses == 1 ? "127.0.0.2"
                                                       : "127.1." + std::to_string(i / 250) + "." +
                                                             std::to_string(i % 250 + 1);
            senders_.push_back(std::make_unique<LoopbackSender>(address.c_str(), port));
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Flood() {
        stop_ = true;
        thread_.join();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    double cpuSeconds() {
        clockid_t clock{};
        ::pthread_getcpuclockid(thread_.native_handle(), &clock);
        return ::cpuSeconds(clock);
    }
    long sent() const { return sent_; }

  private:
    void run() {
        auto next = Clock::now();
        std::size_t index = 0;
        while (!stop_) {
            for (int i = 0; i < floodPerSecond / burstsPerSecond; ++i) {
                senders_[index % senders_.size()]->send(requests_[index]);
                index = (index + 1) % requests_.size();
                ++sent_;
            }
            next += std::chrono::microseconds(1'000'000 / burstsPerSecond);
            std::this_thread::sleep_until(next);
        }
    }

    std::vector<std::unique_ptr<LoopbackSender>> senders_;
    std::vector<std::string> requests_;
    std::atomic<bool> stop_ = false;
    std::atomic<long> sent_ = 0;
    std::thread thread_;
};

// What the listener reported, counted per source.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    long teacher = 0;
    long flood = 0;

    void add(const std::string& host) {
        std::lock_guard lock(mutex);
        (host == "127.0.0.1" ? teacher : flood) += 1;
        changed.notify_all();
    }
};

void BM_DiscoveryFlood(benchmark::State& state) {
    AppConfig config;
    config.SharedKey = roomKey;
    config.DiscoveryPort = testing::freePort(true);
    const int port = static_cast<int>(config.DiscoveryPort);
    Reports reports;
    DiscoveryListener listener(config);
    listener.onTeacherFound = [&reports](const std::string& host, std::uint16_t) {
        reports.add(host);
    };
    if (!listener.start()) {
        state.SkipWithError("cannot bind the discovery port");
        return;
    }
    std::optional<Flood> flood;
    if (state.range(0) == 1) flood.emplace(port, roomKey, 1);
    if (state.range(0) == 2) flood.emplace(port, "another-room-key", 1);
    if (state.range(0) == 3) flood.emplace(port, roomKey, 500);
    LoopbackSender teacher("127.0.0.1", port);
    std::this_thread::sleep_for(200ms);  // the flood reaches its pace

    const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double mainStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double floodStart = flood ? flood->cpuSeconds() : 0;
    const long sentStart = flood ? flood->sent() : 0;
    const long dropsStart = udpReceiveBufferErrors();
    const auto wallStart = Clock::now();
    long answeredFloodStart = 0;
    {
        std::lock_guard lock(reports.mutex);
        answeredFloodStart = reports.flood;
    }

    // The teacher asks once a second. A round it is not answered in is retried by the next
    // one; the wait that counts runs from its first unanswered request until it is found.
    std::optional<Clock::time_point> unansweredSince;
    double longestWait = 0;
    long missed = 0;
    int round = 0;
    for (auto _ : state) {
        const auto roundStart = Clock::now();
        long before = 0;
        {
            std::lock_guard lock(reports.mutex);
            before = reports.teacher;
        }
        if (!unansweredSince) unansweredSince = roundStart;
        teacher.send(signedRequest("teacher-" + std::to_string(round++)));
        std::unique_lock lock(reports.mutex);
        bool found = reports.changed.wait_until(lock, roundStart + 1s,
                                                [&] { return reports.teacher > before; });
        lock.unlock();
        if (found) {
            longestWait =
                std::max(longestWait,
                         std::chrono::duration<double>(Clock::now() - *unansweredSince).count());
            unansweredSince.reset();
        } else {
            ++missed;
        }
        std::this_thread::sleep_until(roundStart + 1s);
    }
    if (unansweredSince) {
        longestWait = std::max(
            longestWait, std::chrono::duration<double>(Clock::now() - *unansweredSince).count());
    }

    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double others = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart) +
                          (flood ? flood->cpuSeconds() - floodStart : 0);
    const double listenerCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - others;
    long answeredFlood = 0;
    {
        std::lock_guard lock(reports.mutex);
        answeredFlood = reports.flood - answeredFloodStart;
    }
    state.counters["listener_core_%"] = 100 * listenerCpu / wall;
    state.counters["teacher_found_within_ms"] = 1000 * longestWait;
    state.counters["teacher_rounds_missed"] = static_cast<double>(missed);
    state.counters["flood_per_s"] =
        static_cast<double>((flood ? flood->sent() : 0) - sentStart) / wall;
    state.counters["flood_answered_per_s"] = static_cast<double>(answeredFlood) / wall;
    state.counters["rcvbuf_drops_per_s"] =
        static_cast<double>(udpReceiveBufferErrors() - dropsStart) / wall;
}

BENCHMARK(BM_DiscoveryFlood)
    ->ArgName("flood")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
