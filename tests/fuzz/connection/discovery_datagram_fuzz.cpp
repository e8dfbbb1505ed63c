// Feeds arbitrary datagrams to the discovery listener's handling. The first byte picks the
// form: raw bytes as received, or a request signed with the room key around fuzzed fields, so
// that the reply-building path is exercised as well.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/protocol/discovery_messages.hpp"
#include "core/protocol/security.hpp"
#include "student/connection/discovery_listener.hpp"

namespace {

constexpr const char* roomKey = "fuzzing-room-key";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonorvale;
    if (size == 0) return 0;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    auto machine = [&rest] {
        return rest.substr(0, rest.size() / 2);
    };
    if (data[0] % 2 == 0) {
        DiscoveryListener::answer(asBytes(rest), roomKey, machine);
        return 0;
    }
    std::string nonce = rest.substr(rest.size() / 2);
    std::int64_t port = size > 2 ? (std::int64_t{data[1]} << 8 | data[2]) - 128 : 1;
    std::string datagram;
    try {
        datagram = DiscoveryRequest{"Sonorvale-LAN-V1", nonce, port,
                                    Security::sign(roomKey, Security::discoveryRequest(nonce))}
                       .toJson()
                       .dump();
    } catch (const Json::exception&) {
        return 0;  // the fuzzed nonce is not valid UTF-8, so no teacher could send it either
    }
    auto answer = DiscoveryListener::answer(asBytes(datagram), roomKey, machine);
    if (answer && (answer->tcpPort == 0 || nonce.empty())) __builtin_trap();
    return 0;
}
