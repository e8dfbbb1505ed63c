/*
 * Runs one student connection on a worker thread while the test thread drives it through blocking
 * calls. Outgoing bytes are posted to the worker and written one block at a time; incoming bytes
 * are cut into packets there and queued for nextPacket(). What both threads use is guarded by
 * mutex_, and changed_ is notified when a wait may be over. The handshake helpers build on this:
 * wait for the student, send a challenge, read the hello, then sign a welcome over the nonces of
 * both sides.
 */
#include "tests/integration/connection/support/scripted_teacher.hpp"

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <future>
#include <stdexcept>
#include <vector>

#include "core/protocol/security.hpp"
#include "core/protocol/teacher_key.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {

// State of one connection. The pending handlers share ownership of it, so it outlives every
// operation that uses its buffers. Reader, buffer, outgoing queue and writing flag are used on the
// worker only and need no lock.
struct ScriptedTeacher::Link {
    explicit Link(asio::io_context& context, asio::ssl::context& tls) : stream(context, tls) {}
    asio::ssl::stream<asio::ip::tcp::socket> stream;
    PacketReader reader{ProtocolInfo::maxPayload};
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(65'536);
    std::deque<Bytes> outgoing;
    bool writing = false;
    bool tls = true;
};

namespace {

const std::filesystem::path& processFolder() {
    // Made on first use and kept until the process exits, so later teachers load the key and
    // identity that the first one stored.
    static const TempDir folder;
    return folder.path();
}

}  // namespace

ScriptedTeacher::ScriptedTeacher(Options options) : ScriptedTeacher(processFolder(), options) {}

// Everything that can throw comes before the worker starts. A failed constructor runs no
// destructor, and destroying a thread that is still joinable would terminate the process.
ScriptedTeacher::ScriptedTeacher(const std::filesystem::path& folder, Options options)
    : options_(options), acceptor_(context_) {
    auto key = TeacherKey::loadOrCreate(folder / "teacher-key.der");
    if (!key) throw std::runtime_error("teacher key: " + key.error().message);
    signingKey_ = std::move(*key);
    auto identity = TransportTls::loadOrCreateIdentity(folder);
    if (!identity) throw std::runtime_error("identity: " + identity.error().message);
    certSha256_ = identity->certSha256;
    auto parameters = TransportTls::serverParameters(identity->identity);
    if (!parameters) throw std::runtime_error("server: " + parameters.error().message);
    parameters_ = std::move(*parameters);

    // Port 0 lets the system choose a free port, which is read back below; tests running side by
    // side do not collide.
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    // The accept has to be pending before run() is called, because run() returns as soon as the
    // context has no work.
    accept();
    worker_ = std::thread([this] { context_.run(); });
}

ScriptedTeacher::~ScriptedTeacher() {
    // The handlers capture this, so the worker must have finished before any member is destroyed.
    context_.stop();
    worker_.join();
}

// Called once, by the constructor, and not repeated after a student has connected: a teacher
// serves a single connection.
void ScriptedTeacher::accept() {
    auto link = std::make_shared<Link>(context_, *parameters_->tls);
    link->tls = options_.tls;
    acceptor_.async_accept(link->stream.next_layer(), [this, link](std::error_code error) {
        if (error) return;
        TransportTls::applyConnectedOptions(link->stream.next_layer(), parameters_->tcp);
        {
            std::lock_guard lock(mutex_);
            // The link is published once TCP stands, before the TLS handshake is done, so callers
            // use waitForStudent() before they send.
            link_ = link;
            studentClosed_ = false;
        }
        // Without TLS the student counts as connected right after the accept, and reading starts
        // only to notice the close.
        if (!link->tls) {
            {
                std::lock_guard lock(mutex_);
                connected_ = true;
            }
            changed_.notify_all();
            readFrom(link);
            return;
        }
        link->stream.async_handshake(asio::ssl::stream_base::server,
                                     [this, link](std::error_code shaken) {
                                         {
                                             std::lock_guard lock(mutex_);
                                             if (shaken) {
                                                 // A failed handshake counts as a close. connected_
                                                 // stays false, so waitForStudent() runs to its limit
                                                 // and returns false.
                                                 studentClosed_ = true;
                                             } else {
                                                 connected_ = true;
                                             }
                                         }
                                         changed_.notify_all();
                                         if (!shaken) readFrom(link);
                                     });
    });
}

void ScriptedTeacher::readFrom(const std::shared_ptr<Link>& link) {
    auto done = [this, link](std::error_code error, std::size_t length) {
        std::vector<Packet> packets;
        // Bytes that arrive together with an error are still parsed. Without TLS they are dropped.
        if (link->tls && length > 0) {
            link->reader.feed(ByteView(link->buffer.data(), length));
            // One read can hold several packets or only part of one, so packets are taken until
            // the reader has no complete one or reports an error.
            for (;;) {
                auto next = link->reader.next();
                if (!next || !*next) break;
                packets.push_back(std::move(**next));
            }
        }
        {
            std::lock_guard lock(mutex_);
            // The packets are queued under the same lock that sets the closed flag. Once
            // waitForStudentClose() succeeds, everything the student sent before closing can be
            // taken.
            for (auto& packet : packets) received_.push_back(std::move(packet));
            if (error) studentClosed_ = true;
        }
        changed_.notify_all();
        if (!error) readFrom(link);
    };
    if (link->tls) {
        link->stream.async_read_some(asio::buffer(link->buffer), done);
    } else {
        link->stream.next_layer().async_read_some(asio::buffer(link->buffer), done);
    }
}

// Writes the front block and calls itself again from the completion, so two writes never overlap
// on the stream, which asio forbids. The block stays in the deque until it is written because the
// buffer only refers to it; push_back on a deque leaves that reference valid.
void ScriptedTeacher::writeNext(const std::shared_ptr<Link>& link) {
    if (link->outgoing.empty()) {
        link->writing = false;
        return;
    }
    link->writing = true;
    auto done = [this, link](std::error_code error, std::size_t) {
        // A failed write drops the whole queue. With three blocks queued, all three are subtracted
        // from unsent_, so waitUntilSent() does not wait for bytes that can no longer go out.
        std::size_t written = error ? link->outgoing.size() : 1;
        link->outgoing.erase(link->outgoing.begin(), link->outgoing.begin() + written);
        {
            std::lock_guard lock(mutex_);
            unsent_ -= written;
        }
        changed_.notify_all();
        if (error) {
            link->writing = false;
            return;
        }
        writeNext(link);
    };
    if (link->tls) {
        asio::async_write(link->stream, asio::buffer(link->outgoing.front()), done);
    } else {
        asio::async_write(link->stream.next_layer(), asio::buffer(link->outgoing.front()), done);
    }
}

bool ScriptedTeacher::waitForStudent(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // connected_ is never cleared, so this stays true after the student has gone.
    return changed_.wait_for(lock, limit, [&] { return connected_; });
}

void ScriptedTeacher::send(const Packet& packet) {
    sendRaw(packet.encoded());
}

void ScriptedTeacher::sendRaw(Bytes bytes) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(mutex_);
        link = link_;
    }
    // Before a student has connected the bytes are dropped silently.
    if (!link) return;
    {
        std::lock_guard lock(mutex_);
        // Counted before the post, so a waitUntilSent() right after this call already sees the
        // block as unsent.
        ++unsent_;
    }
    asio::post(context_, [this, link, bytes = std::move(bytes)]() mutable {
        link->outgoing.push_back(std::move(bytes));
        // If a write is running, its completion picks the new block up; starting another here
        // would overlap it.
        if (!link->writing) writeNext(link);
    });
}

bool ScriptedTeacher::waitUntilSent(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return unsent_ == 0; });
}

std::optional<Packet> ScriptedTeacher::nextPacket(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The condition is checked before waiting, so a packet already queued is returned even with a
    // limit of zero.
    if (!changed_.wait_for(lock, limit, [&] { return !received_.empty(); })) return std::nullopt;
    Packet packet = std::move(received_.front());
    received_.pop_front();
    return packet;
}

std::size_t ScriptedTeacher::pendingPackets() {
    std::lock_guard lock(mutex_);
    return received_.size();
}

bool ScriptedTeacher::waitForStudentClose(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return studentClosed_; });
}

void ScriptedTeacher::disconnect(bool reset) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(mutex_);
        link = link_;
    }
    if (!link) return;
    // The posted handler refers to this local promise, which is valid because the function waits
    // for it below. Called on the worker, that wait would never end.
    std::promise<void> done;
    auto closed = done.get_future();
    asio::post(context_, [link, reset, &done] {
        std::error_code ignored;
        auto& socket = link->stream.next_layer();
        // Closing with a linger time of zero makes TCP send a reset and discard unsent data.
        if (reset) socket.set_option(asio::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
        done.set_value();
    });
    closed.wait();
}

std::string ScriptedTeacher::sendChallenge(std::string nonce) {
    send(Packet::json(PacketType::challenge, ChallengeMessage{nonce}));
    return nonce;
}

std::string ScriptedTeacher::sendChallenge() {
    return sendChallenge(Security::createNonce());
}

std::optional<ScriptedTeacher::Session> ScriptedTeacher::challengeAndHello() {
    // Sending comes after this wait because sendRaw() drops bytes while there is no link.
    if (!waitForStudent()) return std::nullopt;
    auto nonce = sendChallenge();
    auto packet = nextPacket();
    // The packet is taken from the queue even when it is not a hello.
    if (!packet || packet->type != PacketType::hello) return std::nullopt;
    auto hello = packet->decode<HelloMessage>();
    if (!hello) return std::nullopt;
    return Session{nonce, std::move(*hello)};
}

WelcomeMessage ScriptedTeacher::welcomeFor(const Session& session,
                                           const WelcomeOptions& options) const {
    std::string key = options.sharedKey.value_or(std::string(sharedKey));
    WelcomeMessage welcome{
        .Nonce = session.nonce,
        .Auth = Security::sign(key, Security::teacherWelcome(session.nonce)),
        .Version = options.version,
    };
    if (options.withKey) {
        // The signed text covers both nonces, the machine name and the certificate hash, which
        // ties the welcome to this session and this TLS identity.
        auto text =
            TeacherKey::welcomeMessage(session.nonce, session.hello.StudentNonce.value_or(""),
                                       session.hello.MachineName, certSha256_);
        welcome.TeacherKey = publicKey();
        // The tampered signature is a real one over a text with an extra "x", so it is well formed
        // but does not match the welcome.
        welcome.TeacherSignature = signingKey_->sign(options.tamperSignature ? text + "x" : text);
    }
    return welcome;
}

std::optional<ScriptedTeacher::Session> ScriptedTeacher::handshake(const WelcomeOptions& options) {
    auto session = challengeAndHello();
    if (!session) return std::nullopt;
    send(Packet::json(PacketType::welcome, welcomeFor(*session, options)));
    // The welcome is only queued at this point; callers that need the session wait for the
    // student's Connected event.
    return session;
}

CommandMessage ScriptedTeacher::command(const Session& session, std::int64_t seq, std::string name,
                                        std::optional<std::string> mode,
                                        std::optional<std::string> payload) const {
    CommandMessage command{.Seq = seq,
                           .Name = std::move(name),
                           .Mode = std::move(mode),
                           .Payload = std::move(payload),
                           .Signature = {}};
    // Name, mode and payload have been moved into the command, so the text to sign is built from
    // its fields and the signature is filled in last.
    auto text = TeacherKey::commandMessage(session.nonce, session.hello.StudentNonce.value_or(""),
                                           seq, command.Name, command.Mode, command.Payload);
    command.Signature = signingKey_->sign(text);
    return command;
}

}  // namespace sonorvale::testing
