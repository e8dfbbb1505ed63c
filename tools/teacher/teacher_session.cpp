/*
 * Runs the teacher's side of one student connection. The link's ready event sends a challenge, the
 * student's hello is checked against it, and a welcome opens the session for pings, status
 * reports, pairing, commands and file pushes. The nonce and hello kept from the handshake are
 * bound into later commands and pairing proofs, and welcomed_ gates what may be sent. Configured
 * misbehaviours bend single steps so that a student's reaction to a faulty teacher can be tested.
 */
#include "tools/teacher/teacher_session.hpp"

#include "core/protocol/command_names.hpp"
#include "core/protocol/file_chunk_codec.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/protocol/security.hpp"
#include "core/protocol/teacher_key.hpp"
#include "core/protocol/teacher_pairing.hpp"
#include "tools/teacher/command_builder.hpp"

namespace sonorvale {

namespace {

// What a student that failed the shared-key check, or speaks too old a protocol, is told.
constexpr const char* helloRefused = "学生端身份校验失败，请检查共享密钥。";
constexpr const char* studentTooOld = "学生端版本过旧，请升级。";

// A key the wrong-shared-key fault proves instead of the room's.
std::string wrongKey(const std::string& sharedKey) {
    return sharedKey + "-not-this-room";
}

// The digest a bad-signature welcome is bound to instead of this teacher's certificate.
std::string otherCertificate(std::string certSha256) {
    // Changes just the first character, so "0a" becomes "1a" and "9f" becomes "0f". The result
    // differs from the input but keeps its length, and an empty digest stays empty.
    if (!certSha256.empty()) certSha256.front() = certSha256.front() == '0' ? '1' : '0';
    return certSha256;
}

// The hardware addresses of the hello, comma-separated; "-" when it named none.
std::string macList(const HelloMessage& hello) {
    std::string list;
    for (const auto& mac : hello.MacAddresses.value_or(std::vector<std::string>{})) {
        list += (list.empty() ? "" : ",") + mac;
    }
    return list.empty() ? "-" : list;
}

}  // namespace

TeacherSession::TeacherSession(asio::io_context& io, std::shared_ptr<const TeacherContext> context,
                               std::shared_ptr<PacketLink> link, int id)
    : context_(std::move(context)), link_(std::move(link)), id_(id), pingTimer_(io) {}

// Must be called on a session already owned by a shared pointer, since weak_from_this yields
// nothing before that, which also rules out doing this in the constructor. The session owns the
// link and the link holds these handlers, so strong pointers here would form a cycle that never
// frees either.
void TeacherSession::start(Notify onWelcomed, Notify onClosed) {
    onWelcomed_ = std::move(onWelcomed);
    onClosed_ = std::move(onClosed);
    std::weak_ptr<TeacherSession> weak = weak_from_this();
    link_->start(PacketLink::Handlers{
        .onReady =
            [weak] {
                if (auto self = weak.lock()) self->sendChallenge();
            },
        .onPacket =
            [weak](const Packet& packet) {
                if (auto self = weak.lock()) self->handlePacket(packet);
            },
        .onClosed =
            [weak](const std::string& reason) {
                // The locked pointer also keeps the session alive to the end of the handler, even
                // if onClosed_ makes its owner let go of it.
                auto self = weak.lock();
                if (!self) return;
                // Cancelling wakes the pending ping wait with an error, which ends the ping chain.
                // Files not yet finished are dropped without a "file-sent" report.
                self->pingTimer_.cancel();
                self->files_.clear();
                self->context_->say("student-disconnected: " + self->label() + " " + reason);
                if (self->onClosed_) self->onClosed_(*self);
            },
    });
}

void TeacherSession::close(const std::string& reason) {
    link_->close(reason);
}

void TeacherSession::closeAfterSending(const std::string& reason) {
    link_->closeAfterSending(reason);
}

SessionSnapshot TeacherSession::snapshot() const {
    return SessionSnapshot{.id = id_,
                           .host = link_->remoteHost(),
                           .welcomed = welcomed_,
                           .open = link_->isOpen(),
                           .nonce = nonce_,
                           .hello = hello_,
                           .pingsSent = pingsSent_,
                           .pingsAnswered = pingsAnswered_,
                           .statusReports = statusReports_,
                           .lastStatus = lastStatus_,
                           .lastSeq = lastSeq_,
                           .pairProofsVerified = pairProofsVerified_,
                           .pairProofsRefused = pairProofsRefused_,
                           .filesSent = filesSent_};
}

// Gives "#3 host" before a hello has been decoded and "#3 host PC-07" afterwards, so lines about
// the same student can differ in this part.
std::string TeacherSession::label() const {
    std::string text = "#" + std::to_string(id_) + " " + link_->remoteHost();
    if (hello_) text += " " + hello_->MachineName;
    return text;
}

void TeacherSession::sendChallenge() {
    const auto& settings = context_->settings;
    // nonce_ stays empty in this case, so handlePacket refuses even a well-formed hello.
    if (settings.has(Misbehaviour::noChallenge)) return;
    if (settings.has(Misbehaviour::packetBeforeChallenge))
        link_->send(Packet{PacketType::ping, {}});
    // The nonce is kept because the hello proof, the welcome, command bindings and pairing proofs
    // all refer to it.
    nonce_ = Security::createNonce();
    link_->send(Packet::json(PacketType::challenge, ChallengeMessage{.Nonce = nonce_}));
}

void TeacherSession::handlePacket(const Packet& packet) {
    // Before the welcome a single kind of packet is accepted: a first hello, after the challenge
    // has gone out. Anything else, including a second hello once one was decoded, ends the
    // connection. After the welcome an unexpected type is merely reported.
    if (!welcomed_) {
        if (packet.type == PacketType::hello && !hello_ && !nonce_.empty()) {
            handleHello(packet);
        } else {
            refuse("unexpected packet before the welcome", "学生端握手顺序无效。");
        }
        return;
    }
    switch (packet.type) {
        case PacketType::ping:
            // A ping from the student is counted as an answer without being matched to a
            // particular ping sent.
            ++pingsAnswered_;
            break;
        case PacketType::studentStatus:
            handleStatus(packet);
            break;
        case PacketType::pairProof:
            handlePairProof(packet);
            break;
        default:
            context_->say("unexpected-packet: " + label() + " type " +
                          std::to_string(static_cast<int>(packet.type)));
            break;
    }
}

// The reason goes to the report and the link, while the message is what the student receives. The
// error packet has to be queued before the close, which lets pending data out first.
void TeacherSession::refuse(const std::string& reason, const std::string& message) {
    context_->say("student-refused: " + label() + " " + reason);
    link_->send(Packet::json(PacketType::error, ErrorMessage{.Message = message}));
    link_->closeAfterSending(reason);
}

void TeacherSession::handleHello(const Packet& packet) {
    const auto& settings = context_->settings;
    auto hello = packet.decode<HelloMessage>();
    if (!hello) {
        refuse("unreadable hello: " + hello.error(), helloRefused);
        return;
    }
    // Stored before the checks below, so that a refusal report already carries the machine name
    // and a further hello is not accepted.
    hello_ = *hello;
    // The proof covers the challenge nonce, the machine name and this server's certificate digest.
    // The wrong-key fault skips the check, so that the handshake gets as far as the welcome
    // carrying the faulty proof.
    if (!settings.has(Misbehaviour::wrongSharedKey) &&
        !Security::verify(settings.sharedKey,
                          Security::studentHello(nonce_, hello->MachineName, context_->certSha256),
                          hello->Auth)) {
        refuse("hello proof does not match the shared key", helloRefused);
        return;
    }
    // A hello without a version counts as version 1. The student nonce is required as well,
    // because the welcome signature and later proofs include it.
    if (hello->Version.value_or(1) < ProtocolInfo::version || !hello->StudentNonce) {
        refuse("student protocol " + std::to_string(hello->Version.value_or(1)), studentTooOld);
        return;
    }
    // Placed after the real checks, so that this fault reaches students whose hello would
    // otherwise be accepted.
    if (settings.has(Misbehaviour::errorPacket)) {
        refuse("error-packet fault", settings.errorMessage);
        return;
    }
    link_->send(Packet::json(PacketType::welcome, welcomeFor(*hello)));
    // Set after the welcome has been handed to the link, so that commands and files, which test
    // this flag, cannot get ahead of it. The reader's limits for a running session also apply from
    // here on.
    welcomed_ = true;
    link_->reader().setMaxPayload(ProtocolInfo::maxPayload);
    link_->reader().setSkipUnknownTypes(true);
    context_->say("student-connected: " + label() + " macs=" + macList(*hello));
    schedulePing();
    // Comes last because the callback may lead to actions for this session, which would be dropped
    // if welcomed_ were not yet set.
    if (onWelcomed_) onWelcomed_(*this);
}

WelcomeMessage TeacherSession::welcomeFor(const HelloMessage& hello) const {
    const auto& settings = context_->settings;
    // A replaced nonce is used for the field, the proof and the signature alike, so the welcome
    // agrees with itself and fails only against the challenge.
    std::string nonce = settings.has(Misbehaviour::wrongNonce) ? Security::createNonce() : nonce_;
    std::string proofKey = settings.has(Misbehaviour::wrongSharedKey) ? wrongKey(settings.sharedKey)
                                                                      : settings.sharedKey;
    WelcomeMessage welcome{.Nonce = nonce,
                           .Auth = Security::sign(proofKey, Security::teacherWelcome(nonce)),
                           .Version = ProtocolInfo::version};
    // The welcome then carries the shared-key proof but no teacher key or signature.
    if (settings.has(Misbehaviour::noTeacherKey)) return welcome;

    std::string studentNonce = hello.StudentNonce.value_or("");
    std::string signedText;
    // The version 2 text leaves out the certificate digest. This branch is tested first, so the
    // bad-signature fault has no effect when both are set.
    if (settings.has(Misbehaviour::version2)) {
        welcome.Version = 2;
        signedText = TeacherKey::welcomeMessage(nonce, studentNonce, hello.MachineName);
    } else {
        // The bad-signature fault signs correctly with the real key but over another digest, so
        // the student's check fails on the certificate binding.
        std::string certificate = settings.has(Misbehaviour::badSignature)
                                      ? otherCertificate(context_->certSha256)
                                      : context_->certSha256;
        signedText =
            TeacherKey::welcomeMessage(nonce, studentNonce, hello.MachineName, certificate);
    }
    welcome.TeacherKey = context_->teacherKey.publicKeyBase64();
    welcome.TeacherSignature = context_->teacherKey.sign(signedText);
    return welcome;
}

void TeacherSession::handleStatus(const Packet& packet) {
    // Unreadable reports are counted too. A readable object that does not form a status message
    // leaves lastStatus_ as it was, yet is still reported in full.
    ++statusReports_;
    auto object = packet.jsonObject();
    if (!object) {
        context_->say("status-unreadable: " + label() + " " + object.error());
        return;
    }
    if (auto status = StudentStatusMessage::fromJson(*object)) lastStatus_ = *status;
    context_->say(object->dump());
}

void TeacherSession::handlePairProof(const Packet& packet) {
    auto proof = packet.decode<PairProofMessage>();
    if (!proof) {
        ++pairProofsRefused_;
        context_->say("pair-proof: " + label() + " invalid unreadable");
        return;
    }
    // The pair id must be one that this session asked for, as an unknown id has no code to check
    // against. The proof is also tied to both nonces, the teacher key and the certificate, so one
    // made for another connection does not match.
    auto code = pairCodes_.find(proof->PairId);
    bool verified = code != pairCodes_.end() && hello_ &&
                    TeacherPairing::verifyStudentProof(
                        code->second, proof->PairId, nonce_, hello_->StudentNonce.value_or(""),
                        context_->teacherKey.publicKeyBase64(), context_->certSha256, proof->Proof);
    ++(verified ? pairProofsVerified_ : pairProofsRefused_);
    context_->say("pair-proof: " + label() + (verified ? " verified " : " invalid ") +
                  proof->PairId);
}

// Each wait fires once and arms the next, so the first ping goes out one interval after the
// welcome. A cancelled timer, a vanished session or a closed link returns without arming another,
// which ends the chain.
void TeacherSession::schedulePing() {
    if (context_->settings.has(Misbehaviour::silent)) return;
    pingTimer_.expires_after(context_->settings.pingInterval);
    pingTimer_.async_wait([weak = weak_from_this()](std::error_code error) {
        auto self = weak.lock();
        if (error || !self || !self->link_->isOpen()) return;
        ++self->pingsSent_;
        self->link_->send(Packet{PacketType::ping, {}});
        self->schedulePing();
    });
}

void TeacherSession::sendPacket(const Packet& packet) {
    if (welcomed_) link_->send(packet);
}

Packet TeacherSession::commandPacket(std::optional<std::int64_t> seq, const std::string& name,
                                     const std::optional<std::string>& mode,
                                     const std::optional<std::string>& payload,
                                     CommandSigning signing) {
    // With lastSeq_ at 7 the next command gets 8. An explicit 3 is used as given and becomes the
    // new base, so the following command gets 4, which lets a caller step backwards on purpose.
    std::int64_t number = seq.value_or(lastSeq_ + 1);
    lastSeq_ = number;
    CommandBuilder::Binding binding{
        .nonce = nonce_, .studentNonce = hello_ ? hello_->StudentNonce.value_or("") : ""};
    auto command =
        CommandBuilder::build(context_->teacherKey, binding, number, name, mode, payload, signing);
    Packet packet = Packet::json(PacketType::command, command);
    // File offers are built here too, so the packet kept for a replay may be an offer and not just
    // a plain command.
    lastCommand_ = packet;
    return packet;
}

void TeacherSession::sendCommand(const CommandAction& action) {
    if (!welcomed_) return;
    link_->send(
        commandPacket(action.seq, action.name, action.mode, action.payload, action.signing));
    // Reported after commandPacket has run, since that call sets lastSeq_ to the number just used.
    context_->say("command-sent: " + label() + " seq=" + std::to_string(lastSeq_) + " " +
                  action.name);
}

void TeacherSession::replayLastCommand() {
    if (!welcomed_ || !lastCommand_) return;
    // The stored packet goes out unchanged, with its old sequence number and signature, and
    // lastSeq_ does not move.
    link_->send(*lastCommand_);
    context_->say("command-replayed: " + label());
}

void TeacherSession::requestPairing(const std::string& code, const std::string& pairId,
                                    const std::string& teacherName, std::int64_t expiresInSeconds,
                                    bool wrongConfirm) {
    if (!welcomed_ || !hello_) return;
    // The real code is kept even for a wrong confirmation, so a student that answers anyway is
    // still judged against the right one. Reusing a pair id replaces its code.
    pairCodes_[pairId] = code;
    std::string confirmCode = code;
    // The substitute must differ from the real code: "123456" gives "000000", and "000000" gives
    // "000001".
    if (wrongConfirm) confirmCode = code == "000000" ? "000001" : "000000";
    PairRequestMessage request{
        .PairId = pairId,
        .TeacherName = teacherName,
        .ExpiresInSeconds = expiresInSeconds,
        .Confirm = TeacherPairing::teacherConfirm(
            confirmCode, pairId, nonce_, hello_->StudentNonce.value_or(""),
            context_->teacherKey.publicKeyBase64(), context_->certSha256),
    };
    link_->send(Packet::json(PacketType::pairRequest, request));
}

// Queues the plan and lets the link pull its packets one at a time through the refill callback, so
// a large file is not handed over in one go. Setting the callback again for a second file is
// harmless, as it serves whatever is in files_.
void TeacherSession::pushFile(std::shared_ptr<const FilePushPlan> plan) {
    if (!welcomed_) return;
    files_.emplace_back(std::move(plan));
    std::weak_ptr<TeacherSession> weak = weak_from_this();
    link_->setRefill([weak]() -> std::optional<Bytes> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        return self->nextFileBytes();
    });
}

// Works on the front file until its steps run out, so pushes go out in the order queued and do not
// mix. When a file ends the loop moves straight on to the next, and an empty result means there is
// nothing left to send.
std::optional<Bytes> TeacherSession::nextFileBytes() {
    while (!files_.empty()) {
        FileSender& sender = files_.front();
        auto step = sender.next();
        if (!step) {
            ++filesSent_;
            // The report reads from sender, a reference into the queue, so it has to come before
            // pop_front.
            context_->say("file-sent: " + label() + " " + sender.plan().path.filename().string() +
                          " " + sender.plan().sha256);
            files_.pop_front();
            continue;
        }
        if (auto* offer = std::get_if<FilePushPlan::Offer>(&*step)) {
            const auto& plan = sender.plan();
            // The offer takes its sequence number now rather than when the push was queued, so
            // commands sent in between do not leave it with an outdated one. The replace handler
            // swaps invalid UTF-8 for a substitute character where dumping would otherwise throw.
            return commandPacket(
                       std::nullopt, std::string(CommandNames::fileOffer), plan.mode,
                       offer->offer.toJson().dump(-1, ' ', false, Json::error_handler_t::replace),
                       plan.signing)
                .encoded();
        }
        if (auto* chunk = std::get_if<FileSender::ChunkPayload>(&*step)) {
            return Packet{PacketType::fileChunk, std::move(chunk->bytes)}.encoded();
        }
        // A step that is neither offer nor chunk ends the connection. Files queued behind this one
        // are dropped as well, since they could no longer be sent.
        files_.clear();
        link_->closeAfterSending("the file push closed the connection");
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace sonorvale
