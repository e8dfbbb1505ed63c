// Decodes arbitrary payloads as every wire record; whatever decodes must survive being
// written and read again unchanged.
#include <cstdint>
#include <cstdlib>

#include "core/protocol/discovery_messages.hpp"
#include "core/protocol/handshake_messages.hpp"
#include "core/protocol/packet.hpp"
#include "core/protocol/session_messages.hpp"

namespace {

using namespace sonorvale;

template <class Record>
void decodeAndRewrite(const Packet& packet) {
    auto record = packet.decode<Record>();
    if (!record) return;
    const Packet rewritten = Packet::json(packet.type, *record);
    auto again = rewritten.decode<Record>();
    if (!again || !(*again == *record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Packet packet{PacketType::command, Bytes(data, data + size)};
    decodeAndRewrite<ChallengeMessage>(packet);
    decodeAndRewrite<HelloMessage>(packet);
    decodeAndRewrite<WelcomeMessage>(packet);
    decodeAndRewrite<ErrorMessage>(packet);
    decodeAndRewrite<DiscoveryRequest>(packet);
    decodeAndRewrite<DiscoveryResponse>(packet);
    decodeAndRewrite<VideoStartInfo>(packet);
    decodeAndRewrite<CommandMessage>(packet);
    decodeAndRewrite<FileOfferMessage>(packet);
    decodeAndRewrite<StudentStatusMessage>(packet);
    decodeAndRewrite<PairRequestMessage>(packet);
    decodeAndRewrite<PairProofMessage>(packet);
    return 0;
}
