#include "core/protocol/discovery_messages.hpp"

#include "core/protocol/record_reader.hpp"

namespace sonorvale {

Json DiscoveryRequest::toJson() const {
    return Json{{"Magic", Magic}, {"Nonce", Nonce}, {"TcpPort", TcpPort}, {"Auth", Auth}};
}

std::expected<DiscoveryRequest, std::string> DiscoveryRequest::fromJson(const Json& json) {
    RecordReader read(json, "DiscoveryRequest");
    return read.finish(DiscoveryRequest{
        .Magic = read.requireString("Magic"),
        .Nonce = read.requireString("Nonce"),
        .TcpPort = read.requireInt64("TcpPort"),
        .Auth = read.requireString("Auth"),
    });
}

Json DiscoveryResponse::toJson() const {
    return Json{{"Magic", Magic}, {"MachineName", MachineName}, {"Auth", Auth}};
}

std::expected<DiscoveryResponse, std::string> DiscoveryResponse::fromJson(const Json& json) {
    RecordReader read(json, "DiscoveryResponse");
    return read.finish(DiscoveryResponse{
        .Magic = read.requireString("Magic"),
        .MachineName = read.requireString("MachineName"),
        .Auth = read.requireString("Auth"),
    });
}

}  // namespace sonorvale
