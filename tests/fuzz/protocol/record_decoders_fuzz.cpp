// Decodes arbitrary payloads as every wire record; whatever decodes must survive being
// written and read again unchanged. The payload is parsed once, as `Packet::decode` parses
// it, and every record reads that object: twelve parses of the same text would only slow
// the search down.
#include <cstdint>
#include <cstdlib>

#include "core/protocol/discovery_messages.hpp"
#include "core/protocol/handshake_messages.hpp"
#include "core/protocol/packet.hpp"
#include "core/protocol/session_messages.hpp"

namespace {

using namespace sonorvale;

template <class Record>
void decodeAndRewrite(const Json& object) {
    auto record = Record::fromJson(object);
    if (!record) return;
    const Packet rewritten = Packet::json(PacketType::command, *record);
    auto again = rewritten.decode<Record>();
    if (!again || !(*again == *record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Packet packet{PacketType::command, Bytes(data, data + size)};
    const auto object = packet.jsonObject();
    if (!object) return 0;
    decodeAndRewrite<ChallengeMessage>(*object);
    decodeAndRewrite<HelloMessage>(*object);
    decodeAndRewrite<WelcomeMessage>(*object);
    decodeAndRewrite<ErrorMessage>(*object);
    decodeAndRewrite<DiscoveryRequest>(*object);
    decodeAndRewrite<DiscoveryResponse>(*object);
    decodeAndRewrite<VideoStartInfo>(*object);
    decodeAndRewrite<CommandMessage>(*object);
    decodeAndRewrite<FileOfferMessage>(*object);
    decodeAndRewrite<StudentStatusMessage>(*object);
    decodeAndRewrite<PairRequestMessage>(*object);
    decodeAndRewrite<PairProofMessage>(*object);
    return 0;
}
