#pragma once
// Queries about this machine's IPv4 interfaces: subnets, addresses, broadcast addresses, and
// whether a peer is on the local network. Each call walks the interface table afresh.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonorvale::NetworkInterfaces {

// An interface's IPv4 address and netmask in host byte order.
struct Subnet {
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;

    bool operator==(const Subnet&) const = default;
};

// Every IPv4 address with a netmask on an interface that is up, loopback included.
std::vector<Subnet> localSubnets();

// IPv4 addresses of up, broadcast-capable, non-loopback interfaces: physical ones (en*, eth*,
// wl*) first, then others; virtual ones (containers, bridges, tunnels) are left out.
std::vector<std::string> localAddresses();

// "255.255.255.255" and the broadcast address of every up, broadcast-capable, non-loopback
// IPv4 interface, without duplicates.
std::vector<std::string> broadcastAddresses();

// True for loopback, and for a private (RFC 1918) address inside one of `subnets` (default:
// localSubnets()). Accepts "%scope" suffixes and IPv4-mapped IPv6 text.
bool isLanPeer(std::string_view host, const std::optional<std::vector<Subnet>>& subnets = {});

// `configured` (trimmed) when it is one of localAddresses(), else the first of them, else
// "127.0.0.1".
std::string preferredLocalAddress(std::string_view configured);

// Names of physical network interfaces as this system calls them.
bool isPhysicalInterfaceName(std::string_view name);

}  // namespace sonorvale::NetworkInterfaces
