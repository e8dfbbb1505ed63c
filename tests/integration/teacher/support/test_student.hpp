#pragma once
// A minimal student built from the core, for tests of the development teacher: it connects
// over TLS, answers the challenge with a hello (unless told not to), answers pings, and
// records every packet the teacher sends so a test can wait for and inspect them.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/net/transport_tls.hpp"
#include "core/protocol/handshake_messages.hpp"
#include "core/protocol/packet.hpp"
#include "core/protocol/packet_reader.hpp"

namespace sonorvale::testing {

class TestStudent {
  public:
    struct Options {
        std::string sharedKey{};
        std::string machine = "test-student";
        std::int64_t version = 3;
        bool sendHello = true;
        bool answerPings = true;
    };
    using Clock = std::chrono::steady_clock;
    struct Received {
        Packet packet;
        Clock::time_point at;
    };

    TestStudent(std::uint16_t port, Options options);
    ~TestStudent();
    TestStudent(const TestStudent&) = delete;
    TestStudent& operator=(const TestStudent&) = delete;

    // Waits for the `index`-th packet (from 0) of `type`.
    std::optional<Packet> waitFor(PacketType type, std::size_t index = 0,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool waitUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits for the connection to end; the reason the link gave.
    std::optional<std::string> waitUntilClosed(
        std::chrono::milliseconds limit = std::chrono::seconds(10));

    std::vector<Received> received();
    std::vector<Packet> packetsOf(PacketType type);
    std::size_t count(PacketType type);
    void send(const Packet& packet);
    void close();

    // Known once the handshake got that far.
    std::string certSha256();
    std::string challengeNonce();
    const std::string& studentNonce() const { return studentNonce_; }
    const std::string& machine() const { return options_.machine; }
    std::optional<WelcomeMessage> welcome();

  private:
    void readNext();
    void handle(const Packet& packet);
    void write(Bytes bytes);
    void writeNext();
    void ended(const std::string& reason);

    Options options_;
    std::string studentNonce_;
    asio::io_context io_;
    TransportTls::Parameters parameters_;
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    std::vector<std::uint8_t> buffer_;
    std::vector<Bytes> outgoing_;
    bool writing_ = false;
    PacketReader reader_;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    std::string certSha256_;
    std::string challengeNonce_;
    std::optional<std::string> closedReason_;
};

}  // namespace sonorvale::testing
