#pragma once
// A teacher whose every byte a test decides: a TLS listener on 127.0.0.1 with an identity
// made by loadOrCreateIdentity, one student connection at a time, the student's packets
// collected in the background; plus helpers for the usual handshake steps.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/net/transport_tls.hpp"
#include "core/protocol/handshake_messages.hpp"
#include "core/protocol/packet.hpp"
#include "core/protocol/packet_reader.hpp"
#include "core/protocol/session_messages.hpp"
#include "core/protocol/teacher_signing_key.hpp"

namespace sonorvale::testing {

using namespace std::chrono_literals;

struct ScriptedTeacherOptions {
    // Without TLS the teacher accepts TCP and then only does what the test sends raw.
    bool tls = true;
};

// How the scripted teacher's welcome deviates from a correct one.
struct WelcomeOptionsForTests {
    std::optional<std::int64_t> version = 3;
    bool withKey = true;
    std::optional<std::string> sharedKey{};  // the tests' room key when absent
    bool tamperSignature = false;
};

class ScriptedTeacher {
  public:
    using Options = ScriptedTeacherOptions;

    // What the handshake helpers learnt about the student.
    struct Session {
        std::string nonce;
        HelloMessage hello;
    };

    // Keeps its TLS identity and signing key in `folder` (by default one folder for the whole
    // test process, so the identity is made once). Throws when they cannot be made.
    explicit ScriptedTeacher(Options options = {});
    explicit ScriptedTeacher(const std::filesystem::path& folder, Options options = {});
    ~ScriptedTeacher();
    ScriptedTeacher(const ScriptedTeacher&) = delete;
    ScriptedTeacher& operator=(const ScriptedTeacher&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& certSha256() const { return certSha256_; }
    const TeacherKey::SigningKey& signingKey() const { return *signingKey_; }
    const std::string& publicKey() const { return signingKey_->publicKeyBase64(); }

    // Waits until a student has connected (with TLS: finished the TLS handshake).
    bool waitForStudent(std::chrono::milliseconds limit = 10s);
    void send(const Packet& packet);
    void sendRaw(Bytes bytes);
    // Waits until everything sent so far has been written to the socket.
    bool waitUntilSent(std::chrono::milliseconds limit = 10s);
    // The next packet the student sent, nothing when none came in time.
    std::optional<Packet> nextPacket(std::chrono::milliseconds limit = 5s);
    // Packets received and not yet taken.
    std::size_t pendingPackets();
    // Waits until the student has closed its side.
    bool waitForStudentClose(std::chrono::milliseconds limit = 10s);
    // Closes the connection; with `reset` the student sees a TCP reset instead of an end.
    void disconnect(bool reset = false);

    // Sends a challenge; returns its nonce.
    std::string sendChallenge(std::string nonce);
    std::string sendChallenge();
    // Challenge, then the student's hello.
    std::optional<Session> challengeAndHello();

    using WelcomeOptions = WelcomeOptionsForTests;
    WelcomeMessage welcomeFor(const Session& session, const WelcomeOptions& options) const;
    // Challenge, hello, welcome; nothing when the student did not answer with a hello.
    std::optional<Session> handshake(const WelcomeOptions& options = {});

    // A command signed with this teacher's key over the session's nonces.
    CommandMessage command(const Session& session, std::int64_t seq, std::string name,
                           std::optional<std::string> mode,
                           std::optional<std::string> payload) const;

    static constexpr std::string_view sharedKey = "Room-Key-For-Tests-2031";

  private:
    struct Link;
    void accept();
    void readFrom(const std::shared_ptr<Link>& link);
    void writeNext(const std::shared_ptr<Link>& link);

    Options options_;
    std::optional<TeacherKey::SigningKey> signingKey_;
    std::string certSha256_;
    asio::io_context context_;
    std::optional<TransportTls::Parameters> parameters_;
    asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::thread worker_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<Link> link_;  // guarded by mutex_ for readers; used on the worker
    bool connected_ = false;
    bool studentClosed_ = false;
    std::size_t unsent_ = 0;
    std::deque<Packet> received_;
};

}  // namespace sonorvale::testing
