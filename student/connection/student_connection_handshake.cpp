// The challenge-hello-welcome handshake of StudentConnection: proving the shared key, binding
// the teacher's signing key to the TLS certificate, and deciding whether to go on.

#include "core/net/network_tools.hpp"
#include "core/protocol/handshake_messages.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/protocol/security.hpp"
#include "core/protocol/status_notes.hpp"
#include "core/protocol/student_capabilities.hpp"
#include "core/protocol/teacher_key.hpp"
#include "core/support/machine_info.hpp"
#include "core/support/text.hpp"
#include "student/connection/student_connection_state.hpp"

namespace sonorvale {

namespace {

// The platform name teachers expect from this client; they rely on it, whatever the OS.
constexpr std::string_view platform = "macos";

// Turns an empty profile field into an absent one, so the status message does not carry an empty
// name or seat.
std::optional<std::string> nonEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

// The nonce doubles as the step marker: while it is unset only a challenge is acceptable, and once
// it is set the next packet is treated as the answer to our hello. An unexpected result carries
// the reason for giving up.
StudentConnection::State::HandlerResult StudentConnection::State::handleHandshake(
    const Packet& packet) {
    if (!nonce_) return acceptChallenge(packet);
    return handleWelcome(packet);
}

StudentConnection::State::HandlerResult StudentConnection::State::acceptChallenge(
    const Packet& packet) {
    if (packet.type != PacketType::challenge) return std::unexpected("教师机握手顺序无效。");
    // The hello's proof is computed over the certificate fingerprint, so without one there is
    // nothing to bind it to and the handshake stops.
    if (!peerCertSha256_ || peerCertSha256_->empty()) {
        return std::unexpected("缺少服务端 TLS 证书指纹。");
    }
    auto challenge = packet.decode<ChallengeMessage>();
    if (!challenge) return std::unexpected(challenge.error());
    // Stored only after the challenge was decoded, since setting it moves the handshake on to the
    // welcome.
    nonce_ = challenge->Nonce;

    // The welcome's signature covers the name sent here, so both use the same reading.
    machineName_ = MachineInfo::name();
    // Auth proves knowledge of the shared key over the teacher's nonce, this machine's name and
    // the certificate seen on this connection. The student's own nonce travels along so that the
    // teacher can sign it in the welcome.
    HelloMessage hello{
        .MachineName = machineName_,
        .Auth = Security::sign(config_.SharedKey,
                               Security::studentHello(*nonce_, machineName_, *peerCertSha256_)),
        .Version = ProtocolInfo::version,
        .Platform = std::string(platform),
        .AppVersion = std::string(ProtocolInfo::appVersion),
        .MacAddresses = NetworkTools::macAddresses(),
        .Capabilities =
            StudentCapabilities::announced(adminLockedKeys_ && config_.AllowPowerCommands),
        .StudentNonce = studentNonce_,
    };
    send(Packet::json(PacketType::hello, hello));
    return {};
}

StudentConnection::State::HandlerResult StudentConnection::State::handleWelcome(
    const Packet& packet) {
    // A teacher may answer the hello with an error packet; its message becomes the reason, with a
    // fixed text when it cannot be decoded.
    if (packet.type == PacketType::error) {
        auto refusal = packet.decode<ErrorMessage>();
        return std::unexpected(refusal ? refusal->Message : "教师机拒绝连接。");
    }
    if (packet.type != PacketType::welcome) return std::unexpected("教师机未返回有效欢迎信息。");
    auto welcome = packet.decode<WelcomeMessage>();
    if (!welcome) return std::unexpected(welcome.error());
    // The welcome must repeat our stored nonce and prove the shared key over it, so an answer
    // recorded in another session does not pass.
    if (welcome->Nonce != *nonce_ ||
        !Security::verify(config_.SharedKey, Security::teacherWelcome(welcome->Nonce),
                          welcome->Auth)) {
        return std::unexpected("教师机身份校验失败，请检查共享密钥。");
    }
    // An absent version or one below 2 counts as 1; a teacher that sends 3 is kept as 3. The
    // result is then held against the version this client speaks.
    teacherVersion_ = welcome->Version && *welcome->Version >= 2 ? *welcome->Version : 1;
    if (teacherVersion_ < ProtocolInfo::version) {
        return std::unexpected("教师端版本过旧，请升级至 Sonorvale 2.6+ 加密版本。");
    }
    // Has to run before the decision below, which reads both the session key and the verified flag
    // that it may set.
    bindTeacherKey(*welcome);

    bool hasSessionKey = sessionTeacherKey().has_value();
    // Four outcomes: a verified teacher is welcomed; with locked keys an unverified one is told of
    // the mismatch and left; with pairing allowed and a proven key the session opens untrusted, so
    // that a code can be entered; anything else is refused.
    if (teacherVerified()) {
        acceptWelcome();
    } else if (adminLockedKeys_) {
        sendKeyMismatchAndFinish();
    } else if (config_.AllowPairing && hasSessionKey) {
        acceptWelcome();
    } else if (config_.AllowPairing) {
        return std::unexpected("教师机缺少有效的数字签名或 TLS 证书绑定校验失败，已拒绝连接。");
    } else {
        return std::unexpected("本机未配置可信教师公钥且已禁用配对，已拒绝连接。");
    }
    return {};
}

// Returns quietly when a piece is missing or the signature fails, leaving the session without a
// teacher key; handleWelcome then decides what that means.
void StudentConnection::State::bindTeacherKey(const WelcomeMessage& welcome) {
    if (!peerCertSha256_ || peerCertSha256_->empty() || !welcome.TeacherKey) return;
    const std::string& key = *welcome.TeacherKey;
    auto text =
        TeacherKey::welcomeMessage(welcome.Nonce, studentNonce_, machineName_, *peerCertSha256_);
    // The signature shows that the teacher holds the private key and made it for these nonces,
    // this machine name and this certificate. The key is recorded only afterwards, so a session
    // key is one whose owner has proved it.
    if (!TeacherKey::verify(key, text, welcome.TeacherSignature)) return;
    setSessionTeacherKey(key);
    for (const auto& configured : config_.TeacherPublicKeys) {
        // Blanks around a configured entry do not matter, but the key sent by the teacher is
        // compared as it stands.
        if (Text::trimSpacesAndTabs(configured) == key) {
            setTeacherVerified();
            return;
        }
    }
}

// Finishing waits for the send's callback, so the teacher's status message is handled before the
// connection ends. The callback ignores its argument, so the session finishes whether or not the
// send succeeded.
void StudentConnection::State::sendKeyMismatchAndFinish() {
    StudentStatusMessage mismatch{
        .Note = std::string(StatusNotes::keyMismatch),
        .TeacherVerified = false,
        .PublicKeysConfigured = true,
        .HandRaised = false,
        .AppVersion = std::string(ProtocolInfo::appVersion),
    };
    send(Packet::json(PacketType::studentStatus, mismatch),
         [weak = weak_from_this()](std::optional<std::string>) {
             auto self = weak.lock();
             if (!self) return;
             // The callback only hops to the connection's queue, where the state is changed. It
             // holds weak references, so a pending send does not keep the state alive, and it
             // locks again in the task because the state may have gone in between.
             self->queue_.post([weak] {
                 if (auto later = weak.lock()) {
                     later->finish("教师机未通过公钥校验（本机只信任已配置的教师机）。");
                 }
             });
         });
}

// Also reached for an unverified teacher when pairing is possible, so being welcomed does not mean
// being trusted. The session's payload limit and the skipping of unknown packet types apply only
// from here on.
void StudentConnection::State::acceptWelcome() {
    welcomed_ = true;
    reader_.setMaxPayload(ProtocolInfo::maxPayload);
    reader_.setSkipUnknownTypes(true);
    raise(ConnectionEvents::Connected{teacherHost_});
    if (blockPresentation_) {
        raise(ConnectionEvents::Note{"已连接本机教师端，本机学生端不接收同屏。"});
    }
    // Tells the teacher at once whether its key is trusted here and whether any keys are
    // configured.
    StudentStatusMessage first{
        .TeacherVerified = teacherVerified(),
        .PublicKeysConfigured = !config_.TeacherPublicKeys.empty(),
        .HandRaised = false,
        .StudentName = nonEmpty(profile_.StudentName),
        .SeatNumber = nonEmpty(profile_.SeatNumber),
        .AppVersion = std::string(ProtocolInfo::appVersion),
    };
    send(Packet::json(PacketType::studentStatus, first));
}

}  // namespace sonorvale
