/*
 * Ties fault values to their option spellings through one table of pairs, which both lookups scan
 * and the full list is built from. A value without a row there has an empty name, cannot be looked
 * up and is absent from the list.
 */
#include "tools/teacher/misbehaviour.hpp"

#include <utility>

namespace sonorvale::Misbehaviours {

namespace {

constexpr std::pair<Misbehaviour, std::string_view> names[] = {
    {Misbehaviour::wrongSharedKey, "wrong-shared-key"},
    {Misbehaviour::version2, "version-2"},
    {Misbehaviour::noTeacherKey, "no-teacher-key"},
    {Misbehaviour::packetBeforeChallenge, "packet-before-challenge"},
    {Misbehaviour::errorPacket, "error-packet"},
    {Misbehaviour::silent, "silent"},
    {Misbehaviour::wrongNonce, "wrong-nonce"},
    {Misbehaviour::badSignature, "bad-signature"},
    {Misbehaviour::noChallenge, "no-challenge"},
};

}  // namespace

std::string_view name(Misbehaviour misbehaviour) {
    for (const auto& [value, text] : names) {
        if (value == misbehaviour) return text;
    }
    return {};
}

std::optional<Misbehaviour> fromName(std::string_view name) {
    for (const auto& [value, text] : names) {
        if (text == name) return value;
    }
    return std::nullopt;
}

const std::vector<Misbehaviour>& all() {
    // Built from the table on the first call and kept in row order, so the returned reference
    // stays valid for later callers.
    static const std::vector<Misbehaviour> every = [] {
        std::vector<Misbehaviour> list;
        for (const auto& entry : names) list.push_back(entry.first);
        return list;
    }();
    return every;
}

}  // namespace sonorvale::Misbehaviours
