/*
 * Plays the student's end of the link on one thread that runs `io_`, where connecting, the TLS
 * handshake, reading and writing follow each other as callbacks. The test's thread sees the
 * results through state guarded by `mutex_`, and `changed_` wakes its waits. The write queue and
 * the packet reader have no lock because they belong to the io thread, so send and close post
 * their work there.
 */
#include "tests/integration/teacher/support/test_student.hpp"

#include <asio/post.hpp>
#include <asio/write.hpp>

#include "core/protocol/protocol_info.hpp"
#include "core/protocol/security.hpp"
#include "core/protocol/student_capabilities.hpp"

namespace sonorvale::testing {

TestStudent::TestStudent(std::uint16_t port, Options options)
    : options_(std::move(options)),
      studentNonce_(Security::createNonce()),
      parameters_(TransportTls::clientParameters([this](const std::string& sha256) {
          // The digest later goes into the hello's signature, which ties that signature to the
          // certificate seen on this connection.
          std::lock_guard lock(mutex_);
          certSha256_ = sha256;
      })),
      stream_(io_, *parameters_.tls),
      buffer_(262'144) {
    asio::ip::tcp::resolver resolver(io_);
    auto endpoints = resolver.resolve("127.0.0.1", std::to_string(port));
    TransportTls::asyncConnect(
        stream_.next_layer(), endpoints, parameters_.tcp, [this](std::error_code error) {
            if (error) {
                ended("connect: " + error.message());
                return;
            }
            stream_.async_handshake(asio::ssl::stream_base::client, [this](std::error_code shaken) {
                if (shaken) {
                    ended("tls: " + shaken.message());
                    return;
                }
                readNext();
                // Packets queued before the socket was open stayed in `outgoing_`, so this sets
                // them going.
                writeNext();
            });
        });
    // Started last: run() returns at once when there is no work, so the connect must already be
    // pending.
    thread_ = std::thread([this] { io_.run(); });
}

TestStudent::~TestStudent() {
    close();
    // Makes run() return even with a read pending. The handlers use this object's members, so the
    // thread must be joined before those are destroyed.
    io_.stop();
    thread_.join();
}

void TestStudent::close() {
    asio::post(io_, [this] {
        std::error_code ignored;
        // Closing makes the pending read finish with an error, and that path records the end of
        // the connection.
        stream_.next_layer().close(ignored);
    });
}

void TestStudent::readNext() {
    stream_.async_read_some(asio::buffer(buffer_), [this](std::error_code error, std::size_t size) {
        // Bytes are handled before the error is looked at, so packets arriving together with the
        // end are still recorded. One read may hold several packets or part of one, hence the
        // loop.
        if (size > 0) {
            reader_.feed(ByteView(buffer_.data(), size));
            for (;;) {
                auto next = reader_.next();
                // An error from the reader ends the link and stops reading, while an empty value
                // only means that no whole packet is left in the bytes fed so far.
                if (!next) {
                    ended(next.error().description());
                    return;
                }
                if (!*next) break;
                handle(**next);
            }
        }
        if (error == asio::error::eof) {
            // Answer the teacher's close notification as a well-behaved TLS peer does.
            stream_.async_shutdown([](std::error_code) {});
            ended("eof");
        } else if (error) {
            ended(error.message());
        } else {
            readNext();
        }
    });
}

void TestStudent::handle(const Packet& packet) {
    {
        std::lock_guard lock(mutex_);
        received_.push_back({packet, Clock::now()});
    }
    changed_.notify_all();
    // Without `sendHello` the challenge is recorded but not decoded, so challengeNonce() stays
    // empty.
    if (packet.type == PacketType::challenge && options_.sendHello) {
        auto challenge = packet.decode<ChallengeMessage>();
        if (!challenge) return;
        std::string cert;
        {
            std::lock_guard lock(mutex_);
            challengeNonce_ = challenge->Nonce;
            cert = certSha256_;
        }
        // The signature covers the teacher's nonce, the machine name and the certificate digest.
        // The student's own nonce travels beside it, and the tests use that same value to check
        // commands and pairing.
        HelloMessage hello{
            .MachineName = options_.machine,
            .Auth =
                Security::sign(options_.sharedKey,
                               Security::studentHello(challenge->Nonce, options_.machine, cert)),
            .Version = options_.version,
            .Platform = "macos",
            .AppVersion = std::string(ProtocolInfo::appVersion),
            .MacAddresses = std::vector<std::string>{"0A-1B-2C-3D-4E-5F", "0A-1B-2C-3D-4E-60"},
            .Capabilities = StudentCapabilities::announced(false),
            .StudentNonce = studentNonce_,
        };
        write(Packet::json(PacketType::hello, hello).encoded());
    } else if (packet.type == PacketType::ping && options_.answerPings) {
        write(Packet{PacketType::ping, {}}.encoded());
    }
}

void TestStudent::send(const Packet& packet) {
    // Encoded on the caller's thread, so the packet need not outlive this call.
    asio::post(io_, [this, bytes = packet.encoded()]() mutable { write(std::move(bytes)); });
}

void TestStudent::write(Bytes bytes) {
    outgoing_.push_back(std::move(bytes));
    writeNext();
}

void TestStudent::writeNext() {
    // Allows one write at a time: while A is being written, B is only queued, and A's completion
    // removes A and starts B.
    if (writing_ || outgoing_.empty() || !stream_.next_layer().is_open()) return;
    writing_ = true;
    asio::async_write(stream_, asio::buffer(outgoing_.front()),
                      [this](std::error_code error, std::size_t) {
                          writing_ = false;
                          if (error) return;
                          // The write refers to the front element's bytes without copying them, so
                          // the element may go only once the write is complete.
                          outgoing_.erase(outgoing_.begin());
                          writeNext();
                      });
}

void TestStudent::ended(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (!closedReason_) closedReason_ = reason;
    }
    changed_.notify_all();
}

bool TestStudent::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        // Released while `done` runs, because it may call received() or count(), which take the
        // same non-recursive mutex.
        lock.unlock();
        bool result = done();
        lock.lock();
        return result;
    });
}

std::optional<Packet> TestStudent::waitFor(PacketType type, std::size_t index,
                                           std::chrono::milliseconds limit) {
    std::optional<Packet> found;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] {
        std::size_t seen = 0;
        for (const auto& entry : received_) {
            if (entry.packet.type == type && seen++ == index) {
                found = entry.packet;
                return true;
            }
        }
        // A closed connection ends the wait early with an empty result. The packets are searched
        // first, so one that arrived before the close is still found.
        return closedReason_.has_value();
    });
    return found;
}

std::optional<std::string> TestStudent::waitUntilClosed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return closedReason_.has_value(); });
    // Still empty when the limit passed with the connection open.
    return closedReason_;
}

std::vector<TestStudent::Received> TestStudent::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<Packet> TestStudent::packetsOf(PacketType type) {
    std::vector<Packet> packets;
    std::lock_guard lock(mutex_);
    for (const auto& entry : received_) {
        if (entry.packet.type == type) packets.push_back(entry.packet);
    }
    return packets;
}

std::size_t TestStudent::count(PacketType type) {
    return packetsOf(type).size();
}

std::string TestStudent::certSha256() {
    std::lock_guard lock(mutex_);
    return certSha256_;
}

std::string TestStudent::challengeNonce() {
    std::lock_guard lock(mutex_);
    return challengeNonce_;
}

std::optional<WelcomeMessage> TestStudent::welcome() {
    // packetsOf takes the mutex itself, so it must not be held here.
    auto packets = packetsOf(PacketType::welcome);
    if (packets.empty()) return std::nullopt;
    auto welcome = packets.front().decode<WelcomeMessage>();
    if (!welcome) return std::nullopt;
    return *welcome;
}

}  // namespace sonorvale::testing
