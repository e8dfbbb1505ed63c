// Seeds for the discovery target: real signed requests under the target's room key (first
// byte even: the datagram as received), and fields for the target to sign (first byte odd:
// two port bytes, then the machine name and the nonce as the two halves of the rest).
#include "core/protocol/discovery_messages.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/protocol/security.hpp"
#include "tests/fuzz/seed_maker/seed_folder.hpp"
#include "tests/fuzz/seed_maker/seed_sets.hpp"

namespace sonorvale::fuzzseeds {

namespace {

constexpr std::string_view roomKey = "fuzzing-room-key";  // the target's key

std::string request(const std::string& nonce, std::int64_t port) {
    return DiscoveryRequest{std::string(ProtocolInfo::discoveryMagic), nonce, port,
                            Security::sign(roomKey, Security::discoveryRequest(nonce))}
        .toJson()
        .dump();
}

}  // namespace

void writeConnectionSeeds(const Sources& sources) {
    SeedFolder folder(sources.fuzzRoot, "connection", "discovery_datagram_fuzz");
    folder.write("signed_request", std::string(1, '\0') + request(Security::createNonce(), 47891));
    folder.write("signed_request_long_nonce",
                 std::string(1, '\2') + request(std::string(600, 'N') + "教师机", 65535));
    const std::string machine = "三年级二班-学生机-17 (教学楼 B 座 208 教室, 靠窗第三排)";
    const std::string nonce = Security::createNonce() + std::string(machine.size() - 44, '=');
    std::string fields = "\x01\xBB\x93";  // port 0xBB93 - 128 = 47891
    folder.write("fields", fields + machine + nonce);
}

}  // namespace sonorvale::fuzzseeds
