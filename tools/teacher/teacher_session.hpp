#pragma once
// The development teacher's session with one student: challenge, hello check and welcome;
// pings; the student's status reports and pairing proofs; and everything the teacher sends
// afterwards (start, frames, stop, signed commands, pairing requests, file pushes).

#include <asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/handshake_messages.hpp"
#include "core/protocol/session_messages.hpp"
#include "tools/teacher/file_push_plan.hpp"
#include "tools/teacher/file_sender.hpp"
#include "tools/teacher/packet_link.hpp"
#include "tools/teacher/teacher_actions.hpp"
#include "tools/teacher/teacher_context.hpp"

namespace sonorvale {

// A copy of what the teacher knows about one student, for tests and the "list" line.
struct SessionSnapshot {
    int id = 0;
    std::string host{};
    bool welcomed = false;
    bool open = false;
    std::string nonce{};  // the challenge nonce
    std::optional<HelloMessage> hello{};
    std::int64_t pingsSent = 0;
    std::int64_t pingsAnswered = 0;
    std::int64_t statusReports = 0;
    std::optional<StudentStatusMessage> lastStatus{};
    std::int64_t lastSeq = 0;
    std::int64_t pairProofsVerified = 0;
    std::int64_t pairProofsRefused = 0;
    std::int64_t filesSent = 0;
};

// Lives on the server's queue; every member and callback runs there.
class TeacherSession : public std::enable_shared_from_this<TeacherSession> {
  public:
    using Notify = std::function<void(TeacherSession& session)>;

    TeacherSession(asio::io_context& io, std::shared_ptr<const TeacherContext> context,
                   std::shared_ptr<PacketLink> link, int id);

    // `onWelcomed` after the welcome has been queued, `onClosed` once at the end.
    void start(Notify onWelcomed, Notify onClosed);
    void close(const std::string& reason);
    // Orderly: queued packets go out first.
    void closeAfterSending(const std::string& reason);

    bool welcomed() const { return welcomed_; }
    bool open() const { return link_->isOpen(); }
    int id() const { return id_; }
    SessionSnapshot snapshot() const;

    // The session's part of the teacher's actions; ignored before the welcome.
    void sendPacket(const Packet& packet);
    void sendCommand(const CommandAction& action);
    void replayLastCommand();
    void requestPairing(const std::string& code, const std::string& pairId,
                        const std::string& teacherName, std::int64_t expiresInSeconds,
                        bool wrongConfirm);
    void pushFile(std::shared_ptr<const FilePushPlan> plan);

  private:
    void sendChallenge();
    void handlePacket(const Packet& packet);
    void handleHello(const Packet& packet);
    void refuse(const std::string& reason, const std::string& message);
    WelcomeMessage welcomeFor(const HelloMessage& hello) const;
    void handleStatus(const Packet& packet);
    void handlePairProof(const Packet& packet);
    void schedulePing();
    Packet commandPacket(std::optional<std::int64_t> seq, const std::string& name,
                         const std::optional<std::string>& mode,
                         const std::optional<std::string>& payload, CommandSigning signing);
    std::optional<Bytes> nextFileBytes();
    std::string label() const;

    std::shared_ptr<const TeacherContext> context_{};
    std::shared_ptr<PacketLink> link_{};
    int id_;
    asio::steady_timer pingTimer_;
    Notify onWelcomed_{};
    Notify onClosed_{};
    std::string nonce_{};
    std::optional<HelloMessage> hello_{};
    bool welcomed_ = false;
    std::int64_t pingsSent_ = 0;
    std::int64_t pingsAnswered_ = 0;
    std::int64_t statusReports_ = 0;
    std::optional<StudentStatusMessage> lastStatus_{};
    std::int64_t lastSeq_ = 0;
    std::optional<Packet> lastCommand_{};
    std::map<std::string, std::string> pairCodes_{};  // pairId -> code of the requests sent
    std::int64_t pairProofsVerified_ = 0;
    std::int64_t pairProofsRefused_ = 0;
    std::deque<FileSender> files_{};
    std::int64_t filesSent_ = 0;
};

}  // namespace sonorvale
