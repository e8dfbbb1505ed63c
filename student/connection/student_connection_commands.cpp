// Teacher commands in StudentConnection: only a trusted teacher's signature over this
// connection's nonces, with a sequence number above every accepted one, makes one take effect.

#include "core/config/url_validator.hpp"
#include "core/protocol/command_names.hpp"
#include "core/protocol/display_modes.hpp"
#include "core/protocol/teacher_key.hpp"
#include "student/connection/student_connection_state.hpp"

namespace sonorvale {

namespace {

constexpr std::size_t maxReminderLength = 80;

// The returned view points into the caller's string, so the command must outlive it. A missing
// field stays nullopt and is thereby kept apart from a field that is present but empty.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

}  // namespace

std::string StudentConnection::State::named(const CommandMessage& command) {
    return fromTeacher(command.Name) + " #" + std::to_string(command.Seq);
}

// Fails at once until the teacher's key was matched during the welcome or by pairing. After that
// the signed text is rebuilt from both nonces, the sequence number, the name, the mode and the
// payload, so a signature made for another session or for altered fields does not verify. One
// matching key out of the configured list is enough.
bool StudentConnection::State::isSigned(const CommandMessage& command) const {
    if (!teacherVerified()) return false;
    auto text = TeacherKey::commandMessage(nonce_.value_or(""), studentNonce_, command.Seq,
                                           command.Name, view(command.Mode), view(command.Payload));
    for (const auto& key : config_.TeacherPublicKeys) {
        if (TeacherKey::verify(key, text, command.Signature)) return true;
    }
    return false;
}

// Decides how an unsigned request is answered: with a prompt to pair when pairing could still make
// this teacher trusted, otherwise with a plain refusal. Keys locked by the administrator rule
// pairing out, and so does a teacher that proved no key in its welcome.
bool StudentConnection::State::pairingOfferPossible() const {
    return !adminLockedKeys_ && config_.AllowPairing && sessionTeacherKey().has_value();
}

// Raises the replay floor. Call it only once a command has passed its checks, because every number
// up to this one is refused from then on.
void StudentConnection::State::accept(const CommandMessage& command) {
    lastCommandSeq_ = command.Seq;
}

void StudentConnection::State::logUnsigned(const CommandMessage& command) {
    logDropped("unsigned " + command.Name, Log::Level::info,
               "dropped command " + named(command) +
                   (teacherVerified() ? ": not signed by a trusted teacher key"
                                      : ": the teacher's key is not verified"));
}

void StudentConnection::State::handleCommand(const Packet& packet) {
    auto decoded = packet.decode<CommandMessage>();
    if (!decoded) {
        logDropped("undecodable command", Log::Level::info,
                   "dropped a command that cannot be read: " + fromTeacher(decoded.error()));
        return;
    }
    const CommandMessage& command = *decoded;
    // Numbers must rise but may skip: after 7 was accepted, 7 and 5 are dropped, while 8 or 12
    // goes on. The floor itself moves only in accept, so a forged command with a huge number
    // cannot shut out the teacher's later ones.
    if (command.Seq <= lastCommandSeq_) {
        logDropped("replayed command", Log::Level::info,
                   "dropped command " + named(command) +
                       ": a replay, its sequence number is not above " +
                       std::to_string(lastCommandSeq_));
        return;
    }
    // Worked out once for all branches, because each one answers a missing signature in its own
    // way.
    bool signedByTrusted = isSigned(command);
    const std::string& name = command.Name;

    if (name == CommandNames::display) {
        if (!signedByTrusted) {
            logUnsigned(command);
            return;
        }
        // The number is used up even when presentations are blocked here and no event follows.
        accept(command);
        if (!blockPresentation_) {
            raise(ConnectionEvents::DisplayMode{DisplayModes::normalize(view(command.Mode))});
        }
    } else if (name == CommandNames::shutdown || name == CommandNames::restart) {
        // Power commands need keys locked by the administrator as well as the switch in the
        // configuration; the hello announces the capability by the same condition. This is tested
        // before the signature, so a machine that forbids them gives that as the reason even for
        // an unsigned command.
        bool powerAllowed = adminLockedKeys_ && config_.AllowPowerCommands;
        if (!powerAllowed) {
            raise(ConnectionEvents::Note{"本机已禁止远程关机/重启。"});
        } else if (!signedByTrusted) {
            raise(ConnectionEvents::Note{"收到未经教师公钥签名的关机命令，已拒绝。"});
        } else {
            accept(command);
            raise(ConnectionEvents::Power{name});
        }
    } else if (name == CommandNames::openUrl) {
        if (!signedByTrusted) {
            if (pairingOfferPossible()) {
                raise(ConnectionEvents::TrustRequired{
                    "收到推送网页，但尚未信任此教师机。请老师点“发起配对”后输入验证码。"});
            } else {
                raise(ConnectionEvents::Note{"收到未经教师公钥签名的网址推送，已拒绝。"});
            }
            return;
        }
        // Validation comes before accept, so a refused address leaves the sequence number unused.
        // The event carries the validator's result, not the raw payload.
        auto url = UrlValidator::validate(view(command.Payload), config_.AllowedUrlDomains);
        if (!url) {
            raise(ConnectionEvents::Note{"已拒绝推送网址：" + url.error().message});
            return;
        }
        accept(command);
        raise(ConnectionEvents::OpenUrl{std::move(*url)});
    } else if (name == CommandNames::remind) {
        if (!signedByTrusted) {
            if (pairingOfferPossible()) {
                raise(ConnectionEvents::TrustRequired{
                    "收到课堂提醒，但尚未信任此教师机。请老师点“发起配对”后输入验证码。"});
            } else {
                logUnsigned(command);
            }
            return;
        }
        // Cleaning can leave nothing of a payload that was missing or held no usable text; such a
        // reminder is logged and does not use up its number.
        auto text = StudentProfile::clean(view(command.Payload), maxReminderLength);
        if (text.empty()) {
            logDropped("empty reminder", Log::Level::info,
                       "dropped command " + named(command) + ": the reminder has no text");
            return;
        }
        accept(command);
        raise(ConnectionEvents::Remind{std::move(text)});
    } else if (name == CommandNames::clearHand) {
        if (!signedByTrusted) {
            logUnsigned(command);
            return;
        }
        accept(command);
        raise(ConnectionEvents::HandCleared{});
    } else if (name == CommandNames::fileOffer) {
        // The signature result is handed over because the offer has its own refusals, and
        // handleFileOffer calls accept itself once a receive buffer exists.
        handleFileOffer(command, signedByTrusted);
    } else {
        // An unknown name leaves the sequence number alone and does not end the session.
        logDropped("unknown command", Log::Level::debug,
                   "ignored command " + named(command) + ": unknown to this student");
    }
}

}  // namespace sonorvale
