#pragma once
// The student's session with one teacher machine: TLS transport, the authenticated handshake,
// then the teacher's packets turned into events (presentations, signed commands, pairing,
// files). Used once: created, started, and discarded when it has ended.

#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/config/app_config.hpp"
#include "core/config/student_profile.hpp"
#include "core/protocol/handshake_messages.hpp"
#include "core/protocol/packet.hpp"
#include "core/protocol/packet_reader.hpp"
#include "core/protocol/protocol_constants.hpp"
#include "core/protocol/session_messages.hpp"
#include "core/support/main_queue.hpp"
#include "core/support/serial_queue.hpp"
#include "student/connection/active_file_receive.hpp"
#include "student/connection/connection_transport.hpp"
#include "student/connection/pair_request_info.hpp"
#include "student/connection/student_connection_event.hpp"

namespace sonorvale {

// Knobs for tests only; the program keeps the defaults.
struct StudentConnectionTuning {
    // Silence after which the watchdog gives the teacher up.
    std::chrono::milliseconds readTimeout = SonorvaleProtocol::studentReadTimeout;
    // Time source of the watchdog and of pairing expiry.
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
};

// Thread affinity: every member function below runs on the connection's own queue
// ("sonorvale.student.conn") except the public ones marked "any thread". Events are raised
// on that queue; the receiver moves them to its own thread.
class StudentConnection : public std::enable_shared_from_this<StudentConnection> {
  public:
    using Event = ConnectionEvents::Event;
    using Clock = std::chrono::steady_clock;
    using PairCompletion = std::function<void(PairOutcome)>;

    using Tuning = StudentConnectionTuning;

    // `config` is the connection's own copy, its TeacherPublicKeys already the trusted list;
    // `adminLockedKeys` says the administrator configured them. Pairing completions are
    // posted to `mainQueue`. Does not connect.
    static std::shared_ptr<StudentConnection> create(std::string teacherHost,
                                                     std::uint16_t teacherPort, AppConfig config,
                                                     bool adminLockedKeys, StudentProfile profile,
                                                     bool allowLocalPresentationForTests,
                                                     std::shared_ptr<MainQueue> mainQueue,
                                                     Tuning tuning = {});
    // Ends the transport and deletes a half-received file, without raising events. From any
    // thread, inside an event handler included.
    ~StudentConnection();
    StudentConnection(const StudentConnection&) = delete;
    StudentConnection& operator=(const StudentConnection&) = delete;

    // Called on the connection's queue for every event. Set it before start().
    std::function<void(Event)> onEvent;

    // Opens the transport and starts the one-second watchdog. Once, any thread.
    void start();
    // Ends the connection with a reasonless `Disconnected`. Any thread; returns at once.
    void cancel();
    // Sends the report once welcomed, to a teacher of protocol 2 or later. Any thread.
    void sendStatus(StudentStatusMessage message);
    // The profile used in the first status report of the session. Any thread.
    void setProfile(StudentProfile profile);
    // Checks the code the student typed for the pending request `pairId`; `completion` runs
    // exactly once, on the main queue, after every state change of the submission. Any
    // thread.
    void submitPairCode(std::string pairId, std::string code, std::string name,
                        PairCompletion completion);

    // Readable from any thread.
    const std::string& teacherHost() const { return teacherHost_; }
    std::uint16_t teacherPort() const { return teacherPort_; }
    bool teacherVerified() const { return teacherVerified_.load(); }
    std::optional<std::string> sessionTeacherKey() const;

  private:
    using HandlerResult = std::expected<void, std::string>;  // failure ends the connection

    StudentConnection(std::string teacherHost, std::uint16_t teacherPort, AppConfig config,
                      bool adminLockedKeys, StudentProfile profile,
                      bool allowLocalPresentationForTests, std::shared_ptr<MainQueue> mainQueue,
                      Tuning tuning);

    // Transport, receive loop, watchdog, ending (student_connection.cpp).
    void open();
    void handleState(ConnectionTransport::State state, const std::string& error);
    void receiveNext();
    void handleReceived(ByteView data, bool endOfStream, std::optional<std::string> error);
    HandlerResult handlePacket(Packet packet);
    void send(const Packet& packet, ConnectionTransport::SendHandler done = {});
    void scheduleWatchdog();
    void checkWatchdog();
    void finish(std::optional<std::string> reason);
    void raise(Event event);
    void setTeacherVerified();
    void setSessionTeacherKey(std::string key);

    // Handshake (student_connection_handshake.cpp).
    HandlerResult handleHandshake(const Packet& packet);
    HandlerResult acceptChallenge(const Packet& packet);
    HandlerResult handleWelcome(const Packet& packet);
    void bindTeacherKey(const WelcomeMessage& welcome);
    void sendKeyMismatchAndFinish();
    void acceptWelcome();

    // Session (student_connection_session.cpp).
    HandlerResult handleSession(Packet packet);
    void sendStatusNow(const StudentStatusMessage& message);

    // Signed commands (student_connection_commands.cpp).
    void handleCommand(const Packet& packet);
    bool isSigned(const CommandMessage& command) const;
    bool pairingOfferPossible() const;
    void accept(const CommandMessage& command);

    // Pairing (student_connection_pairing.cpp).
    void handlePairRequest(const Packet& packet);
    PairOutcome checkPairCode(const std::string& pairId, const std::string& code,
                              const std::string& name);

    // Files (student_connection_receive.cpp).
    void handleFileOffer(const CommandMessage& command, bool isSigned);
    std::optional<UpdateManifest> verifiedUpdateManifest(const FileOfferMessage& offer) const;
    void handleFileChunk(const Packet& packet);
    void completeReceive(std::unique_ptr<ActiveFileReceive> receive);

    const std::string teacherHost_;
    const std::uint16_t teacherPort_;
    AppConfig config_;
    const bool adminLockedKeys_;
    StudentProfile profile_;
    const bool allowLocalPresentationForTests_;
    const std::shared_ptr<MainQueue> mainQueue_;
    const Tuning tuning_;

    // Declared first among the queue's objects so that it is destroyed after them.
    SerialQueue queue_{"sonorvale.student.conn"};
    std::shared_ptr<ConnectionTransport> conn_;
    std::unique_ptr<asio::steady_timer> watchdog_;
    bool started_ = false;
    bool blockPresentation_ = false;
    PacketReader reader_{PacketReader::handshakeMaxPayload};
    std::optional<std::string> nonce_;
    std::string machineName_;
    bool welcomed_ = false;
    bool heartbeatActive_ = false;
    Clock::time_point lastHeard_;
    bool finished_ = false;
    std::int64_t teacherVersion_ = 1;
    std::int64_t lastCommandSeq_ = 0;
    std::unique_ptr<ActiveFileReceive> activeReceive_;
    const std::string studentNonce_;
    std::optional<std::string> peerCertSha256_;
    std::optional<PairRequestMessage> pairRequest_;
    Clock::time_point pairExpiresAt_ = Clock::time_point::min();
    int pairAttempts_ = 0;

    // Published for other threads; written on the queue only.
    std::atomic<bool> teacherVerified_{false};
    mutable std::mutex sessionKeyMutex_;
    std::optional<std::string> sessionTeacherKey_;  // guarded by sessionKeyMutex_
};

}  // namespace sonorvale
