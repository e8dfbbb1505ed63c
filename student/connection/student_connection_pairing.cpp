// Pairing in StudentConnection: a teacher on the local network that is not trusted yet asks
// for a code; the student types it, and a matching code makes the teacher trusted.

#include <algorithm>

#include "core/config/trusted_teachers.hpp"
#include "core/net/network_interfaces.hpp"
#include "core/protocol/teacher_pairing.hpp"
#include "student/connection/student_connection_state.hpp"

namespace sonorvale {

namespace {

constexpr std::size_t maxPairIdLength = 64;
// A teacher that asks for 0 or 3 seconds still gives the student 10 to type the code.
constexpr std::int64_t minPairSeconds = 10;
constexpr std::size_t maxTeacherNameLength = 24;

// Delivers one outcome to the main queue; when the submission is dropped unrun (the
// connection went away first) it delivers `expired`, so the caller always hears back once.
class PairReply {
  public:
    PairReply(std::shared_ptr<MainQueue> mainQueue, StudentConnection::PairCompletion completion)
        : mainQueue_(std::move(mainQueue)), completion_(std::move(completion)) {}
    // Does nothing after a delivery, because deliver has emptied the completion by then. Otherwise
    // the last owner of this object, normally the discarded queue task, triggers the expired
    // outcome here.
    ~PairReply() { deliver(PairOutcome::expired()); }
    PairReply(const PairReply&) = delete;
    PairReply& operator=(const PairReply&) = delete;

    void deliver(PairOutcome outcome) {
        if (!completion_) return;
        // The completion is taken out and cleared before posting, which is what limits it to one
        // call; a moved-from callable is not guaranteed to be empty.
        auto completion = std::move(completion_);
        completion_ = nullptr;
        if (!mainQueue_) return;
        mainQueue_->post([completion = std::move(completion), outcome] { completion(outcome); });
    }

  private:
    std::shared_ptr<MainQueue> mainQueue_;
    StudentConnection::PairCompletion completion_;
};

}  // namespace

// Returns the reason for the log, or nullopt when the request may go ahead. The reasons are string
// literals, so the views stay valid after the call.
std::optional<std::string_view> StudentConnection::State::pairingRefusal(
    const PairRequestMessage& request) const {
    if (request.PairId.empty() || request.PairId.size() > maxPairIdLength) {
        return "its pairing id is empty or too long";
    }
    if (request.Confirm.empty()) return "it carries no confirmation";
    if (adminLockedKeys_) return "the administrator configured the teacher keys";
    if (!config_.AllowPairing) return "pairing is switched off";
    if (teacherVerified()) return "the teacher is already trusted";
    if (!sessionTeacherKey()) return "the teacher sent no key";
    if (!NetworkInterfaces::isLanPeer(teacherHost_)) {
        return "the teacher is not on the local network";
    }
    return std::nullopt;
}

void StudentConnection::State::handlePairRequest(const Packet& packet) {
    auto decoded = packet.decode<PairRequestMessage>();
    if (!decoded) {
        logDropped(
            "undecodable pairing request", Log::Level::info,
            "dropped a pairing request that cannot be read: " + fromTeacher(decoded.error()));
        return;
    }
    PairRequestMessage& request = *decoded;
    if (auto refusal = pairingRefusal(request)) {
        logDropped("refused pairing request", Log::Level::info,
                   "dropped a pairing request: " + std::string(*refusal));
        return;
    }

    // Present for certain, since pairingRefusal has just turned away a session without a key.
    auto sessionKey = sessionTeacherKey();
    auto now = tuning_.now();
    // A repeat of the open request changes nothing: it neither extends the deadline nor gives back
    // used attempts. Once the time is up, the same id opens a fresh request.
    if (pairRequest_ && pairRequest_->PairId == request.PairId && now < pairExpiresAt_) return;

    // The teacher proposes the lifetime within limits: 3 becomes 10, and anything above
    // windowSeconds is cut to it. That upper limit must not fall below minPairSeconds, or
    // std::clamp has undefined behaviour.
    auto seconds =
        std::clamp(request.ExpiresInSeconds, minPairSeconds, TeacherPairing::windowSeconds);
    // Replaces any earlier request, so a code typed for the old id is then answered as expired.
    // The stored copy keeps the teacher's confirmation, against which checkPairCode tests the
    // code.
    pairRequest_ = request;
    pairAttempts_ = 0;
    pairExpiresAt_ = now + std::chrono::seconds(seconds);
    raise(ConnectionEvents::PairRequested{PairRequestInfo{
        .pairId = request.PairId,
        .teacherName = StudentProfile::clean(request.TeacherName, maxTeacherNameLength),
        .host = teacherHost_,
        .teacherKey = *sessionKey,
        .expiresAt = pairExpiresAt_,
    }});
}

void StudentConnection::submitPairCode(std::string pairId, std::string code, std::string name,
                                       PairCompletion completion) {
    auto reply = std::make_shared<PairReply>(state_->mainQueue(), std::move(completion));
    // The check runs on the connection's queue with a weak reference to the state. The task shares
    // ownership of the reply, so discarding the task unrun also answers the caller.
    queue_.post([weak = std::weak_ptr(state_), reply, pairId = std::move(pairId),
                 code = std::move(code), name = std::move(name)] {
        auto state = weak.lock();
        if (!state) return;  // the reply says expired as it goes
        reply->deliver(state->checkPairCode(pairId, code, name));
    });
}

// Turns one typed code into an outcome. A request that is closed, replaced or past its deadline
// reports expired and does not count as a wrong attempt.
PairOutcome StudentConnection::State::checkPairCode(const std::string& pairId,
                                                    const std::string& code,
                                                    const std::string& name) {
    if (finished_ || !pairRequest_ || pairRequest_->PairId != pairId) {
        return PairOutcome::expired();
    }
    auto sessionKey = sessionTeacherKey();
    if (!sessionKey || !nonce_ || !peerCertSha256_) return PairOutcome::expired();
    if (teacherVerified()) return PairOutcome::success();
    if (tuning_.now() >= pairExpiresAt_) {
        pairRequest_.reset();
        return PairOutcome::expired();
    }

    auto normalized = TeacherPairing::normalize(code);
    // The code is not compared directly: the teacher's confirmation is checked with it over the
    // pairing id, both nonces, the session key and the certificate. A confirmation made for
    // another session or another key therefore fails even with the right digits.
    if (!TeacherPairing::verifyTeacherConfirm(normalized, pairId, *nonce_, studentNonce_,
                                              *sessionKey, *peerCertSha256_,
                                              pairRequest_->Confirm)) {
        ++pairAttempts_;
        // With a limit of 3, for instance, two wrong codes report 2 and then 1 attempt left, and
        // the third closes the request and reports locked.
        if (pairAttempts_ < TeacherPairing::maxAttempts) {
            return PairOutcome::wrongCode(TeacherPairing::maxAttempts - pairAttempts_);
        }
        pairRequest_.reset();
        return PairOutcome::locked();
    }

    // Saving comes before any change in memory. If it fails, the teacher stays untrusted, the
    // request stays open and no attempt is lost, so the student can submit again until the
    // deadline.
    if (!TrustedTeachers::add(*sessionKey, name, TrustedTeachers::defaultPath())) {
        return PairOutcome::saveFailed();
    }
    auto& keys = config_.TeacherPublicKeys;
    // isSigned looks through this list, so the key must be added for commands to work in the
    // running session and not just after the configuration is next loaded.
    if (std::find(keys.begin(), keys.end(), *sessionKey) == keys.end()) keys.push_back(*sessionKey);
    setTeacherVerified();
    pairRequest_.reset();
    // Answers the teacher with a proof made from the same code and session values, showing that
    // the student really knew the code.
    send(Packet::json(PacketType::pairProof, PairProofMessage{
                                                 .PairId = pairId,
                                                 .Proof = TeacherPairing::studentProof(
                                                     normalized, pairId, *nonce_, studentNonce_,
                                                     *sessionKey, *peerCertSha256_),
                                             }));
    return PairOutcome::success();
}

}  // namespace sonorvale
