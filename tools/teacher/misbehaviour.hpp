#pragma once
// Ways the development teacher can break the session protocol on purpose, so that tests can
// watch how a student reacts to a faulty or hostile teacher.

#include <optional>
#include <string_view>
#include <vector>

namespace sonorvale {

enum class Misbehaviour {
    wrongSharedKey,         // the welcome's proof uses another key; the hello is not checked
    version2,               // the welcome announces protocol version 2
    noTeacherKey,           // the welcome carries neither key nor signature
    packetBeforeChallenge,  // a ping goes out before the challenge
    errorPacket,            // an `error` packet answers the hello instead of a welcome
    silent,                 // no pings
    wrongNonce,             // the welcome names another nonce than the challenge
    badSignature,           // the key signs a welcome bound to another certificate
    noChallenge,            // nothing is sent after TLS is up
};

namespace Misbehaviours {

// The option spelling, e.g. "wrong-shared-key".
std::string_view name(Misbehaviour misbehaviour);
std::optional<Misbehaviour> fromName(std::string_view name);
const std::vector<Misbehaviour>& all();

}  // namespace Misbehaviours

}  // namespace sonorvale
