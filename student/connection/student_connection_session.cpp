// Packets of an established session with StudentConnection: presentations, the heartbeat
// and the student's status reports; commands, pairing and files are handed on.

#include "core/protocol/session_messages.hpp"
#include "student/connection/student_connection_state.hpp"

namespace sonorvale {

// Only a start packet that cannot be decoded gives an error; other refusals become events or log
// entries and the session goes on. The packet is taken by value so that a frame's payload can be
// moved out.
StudentConnection::State::HandlerResult StudentConnection::State::handleSession(Packet packet) {
    switch (packet.type) {
        case PacketType::start: {
            // Tested before trust, so a student that blocks presentations is not asked to pair for
            // one.
            if (blockPresentation_) return {};
            if (!teacherVerified()) {
                raise(ConnectionEvents::TrustRequired{
                    "收到同屏请求，但尚未信任此教师机。请老师在教师端点“发起配对”，再输入投影上的"
                    "验证码。"});
                return {};
            }
            // A start without a payload is valid and gets the default video description instead of
            // a decoding error.
            if (packet.payload.empty()) {
                raise(ConnectionEvents::Start{VideoStartInfo::forEmptyPayload()});
                return {};
            }
            auto info = packet.decode<VideoStartInfo>();
            if (!info) return std::unexpected(info.error());
            raise(ConnectionEvents::Start{std::move(*info)});
            return {};
        }
        case PacketType::frame:
            if (blockPresentation_) return {};
            if (!teacherVerified()) {
                logDropped("frame from unverified teacher", Log::Level::debug,
                           "dropped a video frame: the teacher's key is not verified");
                return {};
            }
            raise(ConnectionEvents::Frame{std::move(packet.payload)});
            return {};
        case PacketType::stop:
            if (!blockPresentation_) raise(ConnectionEvents::Stop{});
            return {};
        case PacketType::ping:
            // The ping is answered with a ping, and the flag records that this teacher uses the
            // heartbeat.
            heartbeatActive_ = true;
            send(Packet{PacketType::ping, {}});
            return {};
        case PacketType::command:
            handleCommand(packet);
            return {};
        case PacketType::fileChunk:
            handleFileChunk(packet);
            return {};
        case PacketType::pairRequest:
            handlePairRequest(packet);
            return {};
        // Handshake packets and those a student sends itself have no meaning here and are ignored.
        case PacketType::challenge:
        case PacketType::hello:
        case PacketType::welcome:
        case PacketType::error:
        case PacketType::studentStatus:
        case PacketType::pairProof:
            return {};
    }
    // Reached only by a type value that has no case above.
    return {};
}

// Silently drops a report before the welcome, after the end, or for a teacher below version 2. The
// first status does not come through here; acceptWelcome sends it directly.
void StudentConnection::State::sendStatusNow(const StudentStatusMessage& message) {
    if (!welcomed_ || teacherVersion_ < 2 || finished_) return;
    send(Packet::json(PacketType::studentStatus, message));
}

}  // namespace sonorvale
