#pragma once
// What a StudentConnection is while it runs: the transport, the handshake and session state,
// the file being received. Owned by the connection's handle, then by the close the handle
// posts when it goes; everything else posted to the queue and every transport callback holds
// it weakly.

#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/protocol/handshake_messages.hpp"
#include "core/protocol/packet.hpp"
#include "core/protocol/packet_reader.hpp"
#include "core/support/log.hpp"
#include "core/support/repeated_log_lines.hpp"
#include "student/connection/active_file_receive.hpp"
#include "student/connection/connection_transport.hpp"
#include "student/connection/student_connection.hpp"

namespace sonorvale {

// Thread affinity: every member function runs on the connection's queue, except the
// constructor and the readers marked "any thread".
class StudentConnection::State : public std::enable_shared_from_this<StudentConnection::State> {
  public:
    State(SerialQueue& queue, std::string teacherHost, std::uint16_t teacherPort, AppConfig config,
          bool adminLockedKeys, StudentProfile profile, bool allowLocalPresentationForTests,
          std::shared_ptr<MainQueue> mainQueue, Tuning tuning);
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::function<void(Event)> onEvent;

    // Opens the transport and starts the watchdog; once.
    void open();
    // Ends the session with `Disconnected`; idempotent.
    void finish(std::optional<std::string> reason);
    // Ends the session silently: the transport, the watchdog and a half-received file go at
    // once, and nothing is raised or sent any more. Used when the handle goes.
    void close();
    void setProfile(StudentProfile profile) { profile_ = std::move(profile); }
    void sendStatusNow(const StudentStatusMessage& message);
    PairOutcome checkPairCode(const std::string& pairId, const std::string& code,
                              const std::string& name);

    // Any thread: the handle went, so nothing is raised any more, even before close() runs.
    void handleDropped() { handleDropped_.store(true); }

    // Any thread.
    const std::string& teacherHost() const { return teacherHost_; }
    std::uint16_t teacherPort() const { return teacherPort_; }
    const std::shared_ptr<MainQueue>& mainQueue() const { return mainQueue_; }
    bool teacherVerified() const { return teacherVerified_.load(); }
    std::optional<std::string> sessionTeacherKey() const;

  private:
    using HandlerResult = std::expected<void, std::string>;  // failure ends the connection

    // Transport, receive loop, watchdog, ending (student_connection_state.cpp).
    void handleState(ConnectionTransport::State state, const std::string& error);
    void receiveNext();
    void handleReceived(ByteView data, bool endOfStream, std::optional<std::string> error);
    HandlerResult handlePacket(Packet packet);
    void send(const Packet& packet, ConnectionTransport::SendHandler done = {});
    void scheduleWatchdog();
    void checkWatchdog();
    void raise(Event event);
    void setTeacherVerified();
    void setSessionTeacherKey(std::string key);
    // Writes why a packet or command was dropped without an event, "teacher {host}: {line}";
    // `kind` names the reason (never text from the teacher), and a flood of one kind writes
    // only a few lines a minute. Text from the teacher in `line` must be fromTeacher's.
    void logDropped(const std::string& kind, Log::Level level, std::string_view line);
    // Text from the teacher as a journal line may quote it: one line, no control or
    // reading-order characters, cut short.
    static std::string fromTeacher(std::string_view text);

    // Handshake (student_connection_handshake.cpp).
    HandlerResult handleHandshake(const Packet& packet);
    HandlerResult acceptChallenge(const Packet& packet);
    HandlerResult handleWelcome(const Packet& packet);
    void bindTeacherKey(const WelcomeMessage& welcome);
    void sendKeyMismatchAndFinish();
    void acceptWelcome();

    // Session (student_connection_session.cpp).
    HandlerResult handleSession(Packet packet);

    // Signed commands (student_connection_commands.cpp).
    void handleCommand(const Packet& packet);
    bool isSigned(const CommandMessage& command) const;
    bool pairingOfferPossible() const;
    void accept(const CommandMessage& command);
    void logUnsigned(const CommandMessage& command);
    // "display #4" for the journal.
    static std::string named(const CommandMessage& command);

    // Pairing (student_connection_pairing.cpp).
    void handlePairRequest(const Packet& packet);
    // Why a well-formed request cannot be offered to the student, if it cannot.
    std::optional<std::string_view> pairingRefusal(const PairRequestMessage& request) const;

    // Files (student_connection_receive.cpp).
    void handleFileOffer(const CommandMessage& command, bool isSigned);
    std::optional<UpdateManifest> verifiedUpdateManifest(const FileOfferMessage& offer) const;
    void handleFileChunk(const Packet& packet);
    void completeReceive(std::unique_ptr<ActiveFileReceive> receive);

    SerialQueue& queue_;
    const std::string teacherHost_;
    const std::uint16_t teacherPort_;
    AppConfig config_;
    const bool adminLockedKeys_;
    StudentProfile profile_;
    const bool allowLocalPresentationForTests_;
    const std::shared_ptr<MainQueue> mainQueue_;
    const Tuning tuning_;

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
    RepeatedLogLines droppedLines_;

    // Written by the handle's destructor, read on the queue.
    std::atomic<bool> handleDropped_{false};
    // Published for other threads; written on the queue only.
    std::atomic<bool> teacherVerified_{false};
    mutable std::mutex sessionKeyMutex_;
    std::optional<std::string> sessionTeacherKey_;  // guarded by sessionKeyMutex_
};

}  // namespace sonorvale
