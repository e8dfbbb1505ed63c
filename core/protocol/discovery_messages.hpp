#pragma once
// The two UDP discovery datagrams, each a bare JSON object: the teacher's broadcast request
// and the student's reply. Same encoding rules as every wire record; checking `Magic`, the
// nonce and the port range is left to the listener.

#include <cstdint>
#include <expected>
#include <string>

#include "core/support/json_fields.hpp"

namespace sonorvale {

struct DiscoveryRequest {
    std::string Magic;
    std::string Nonce;
    std::int64_t TcpPort = 0;
    std::string Auth;

    Json toJson() const;
    static std::expected<DiscoveryRequest, std::string> fromJson(const Json& json);
    bool operator==(const DiscoveryRequest&) const = default;
};

struct DiscoveryResponse {
    std::string Magic;
    std::string MachineName;
    std::string Auth;

    Json toJson() const;
    static std::expected<DiscoveryResponse, std::string> fromJson(const Json& json);
    bool operator==(const DiscoveryResponse&) const = default;
};

}  // namespace sonorvale
