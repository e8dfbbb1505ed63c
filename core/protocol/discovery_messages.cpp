/*
 * Maps the two discovery records to and from JSON through one field table each, so a key is
 * spelled once for both writing and reading.
 */
#include "core/protocol/discovery_messages.hpp"

#include "core/protocol/wire_record.hpp"

namespace sonorvale {

namespace {

// TcpPort is held in 64 bits, so an out-of-range port such as 70000 keeps its value for the
// listener's check instead of wrapping to 4464.
constexpr JsonRecord requestFields{
    JsonKey{"Magic", &DiscoveryRequest::Magic},
    JsonKey{"Nonce", &DiscoveryRequest::Nonce},
    JsonKey{"TcpPort", &DiscoveryRequest::TcpPort},
    JsonKey{"Auth", &DiscoveryRequest::Auth},
};

constexpr JsonRecord responseFields{
    JsonKey{"Magic", &DiscoveryResponse::Magic},
    JsonKey{"MachineName", &DiscoveryResponse::MachineName},
    JsonKey{"Auth", &DiscoveryResponse::Auth},
};

}  // namespace

Json DiscoveryRequest::toJson() const {
    return requestFields.write(*this);
}
std::expected<DiscoveryRequest, std::string> DiscoveryRequest::fromJson(const Json& json) {
    return readWireRecord(requestFields, "DiscoveryRequest", json);
}

Json DiscoveryResponse::toJson() const {
    return responseFields.write(*this);
}
std::expected<DiscoveryResponse, std::string> DiscoveryResponse::fromJson(const Json& json) {
    return readWireRecord(responseFields, "DiscoveryResponse", json);
}

}  // namespace sonorvale
