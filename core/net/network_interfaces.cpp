/*
 * Answers questions about local IPv4 addressing from the system's interface list, which is fetched
 * again for each query that needs it. Addresses are turned into host byte order as they are read,
 * so masks and shifts work on plain integers, and become dotted text only on the way out. The peer
 * check combines fixed private ranges with the subnets found here, and the preferred address
 * relies on the order in which `localAddresses` returns its results.
 */
#include "core/net/network_interfaces.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <asio/ip/address_v4.hpp>
#include <memory>
#include <set>

#include "core/support/text.hpp"

namespace sonorvale::NetworkInterfaces {

namespace {

using InterfaceList = std::unique_ptr<ifaddrs, decltype(&freeifaddrs)>;

// Nothing when the system cannot list its interfaces.
std::optional<InterfaceList> walkInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    // The pointer owns the whole list. Entries and their names point into it, so it must outlive
    // the loop that reads them.
    return InterfaceList(list, freeifaddrs);
}

std::optional<std::uint32_t> ipv4Of(const sockaddr* address) {
    // An interface may have no address at all, hence the null check before the family is read.
    if (!address || address->sa_family != AF_INET) return std::nullopt;
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

bool isUpBroadcastNotLoopback(unsigned flags) {
    // Masks out the three flags and requires the first two set and the loopback flag clear, all in
    // one comparison.
    return (flags & (IFF_UP | IFF_BROADCAST | IFF_LOOPBACK)) == (IFF_UP | IFF_BROADCAST);
}

bool startsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes) {
    return std::ranges::any_of(
        prefixes, [name](std::string_view prefix) { return name.starts_with(prefix); });
}

bool isVirtualInterfaceName(std::string_view name) {
    return startsWithAny(name, {"docker", "veth", "br-", "virbr", "tun", "tap"});
}

std::string dottedQuad(std::uint32_t address) {
    return asio::ip::address_v4(address).to_string();
}

void appendOnce(std::vector<std::string>& list, std::string text) {
    if (std::ranges::find(list, text) == list.end()) list.push_back(std::move(text));
}

}  // namespace

bool isPhysicalInterfaceName(std::string_view name) {
    return startsWithAny(name, {"en", "eth", "wl"});
}

std::vector<Subnet> localSubnets() {
    std::vector<Subnet> subnets;
    auto list = walkInterfaces();
    if (!list) return subnets;
    for (ifaddrs* entry = list->get(); entry; entry = entry->ifa_next) {
        auto address = ipv4Of(entry->ifa_addr);
        auto netmask = ipv4Of(entry->ifa_netmask);
        if (address && netmask && (entry->ifa_flags & IFF_UP)) {
            subnets.push_back({*address, *netmask});
        }
    }
    return subnets;
}

std::vector<std::string> localAddresses() {
    std::vector<std::string> physical;
    std::vector<std::string> others;
    auto list = walkInterfaces();
    if (!list) return {};
    for (ifaddrs* entry = list->get(); entry; entry = entry->ifa_next) {
        auto address = ipv4Of(entry->ifa_addr);
        if (!address || !isUpBroadcastNotLoopback(entry->ifa_flags)) continue;
        std::string_view name = entry->ifa_name ? entry->ifa_name : "";
        if (isPhysicalInterfaceName(name)) {
            // A name in neither group, such as "bond0", is kept but ranks after the physical ones.
            appendOnce(physical, dottedQuad(*address));
        } else if (!isVirtualInterfaceName(name)) {
            appendOnce(others, dottedQuad(*address));
        }
    }
    // Physical addresses stay in front; `preferredLocalAddress` takes the first element as its
    // default.
    for (auto& address : others) appendOnce(physical, std::move(address));
    return physical;
}

std::vector<std::string> broadcastAddresses() {
    // The general address is there from the start, so the result is not empty even when the
    // interfaces cannot be listed.
    std::set<std::string> addresses{"255.255.255.255"};
    if (auto list = walkInterfaces()) {
        for (ifaddrs* entry = list->get(); entry; entry = entry->ifa_next) {
            if (!ipv4Of(entry->ifa_addr) || !isUpBroadcastNotLoopback(entry->ifa_flags)) continue;
            // This field holds a broadcast address only when IFF_BROADCAST is set, which the check
            // above has ensured.
            if (auto broadcast = ipv4Of(entry->ifa_broadaddr)) {
                addresses.insert(dottedQuad(*broadcast));
            }
        }
    }
    return {addresses.begin(), addresses.end()};
}

bool isLanPeer(std::string_view host, const std::optional<std::vector<Subnet>>& subnets) {
    // The scope suffix and the mapped prefix are removed because `inet_pton` accepts only plain
    // dotted IPv4 here; text that is still something else is refused.
    host = host.substr(0, host.find('%'));
    if (host.starts_with("::ffff:")) host.remove_prefix(7);
    in_addr parsed{};
    if (::inet_pton(AF_INET, std::string(host).c_str(), &parsed) != 1) return false;
    std::uint32_t address = ntohl(parsed.s_addr);
    std::uint32_t first = address >> 24;
    std::uint32_t second = (address >> 16) & 0xFF;
    if (first == 127) return true;
    bool isPrivate = first == 10 || (first == 172 && second >= 16 && second <= 31) ||
                     (first == 192 && second == 168);
    if (!isPrivate) return false;
    // Only an absent list falls back to this machine's subnets. A list that is given but empty
    // admits no private address.
    auto candidates = subnets ? *subnets : localSubnets();
    return std::ranges::any_of(candidates, [address](const Subnet& subnet) {
        return subnet.netmask != 0 && ((address ^ subnet.address) & subnet.netmask) == 0;
    });
}

std::string preferredLocalAddress(std::string_view configured) {
    auto wanted = Text::trimWhitespaceAndNewlines(configured);
    auto addresses = localAddresses();
    // The comparison is textual, and an address this machine no longer has is passed over in
    // favour of the first current one.
    if (!wanted.empty() && std::ranges::find(addresses, wanted) != addresses.end()) return wanted;
    return addresses.empty() ? "127.0.0.1" : addresses.front();
}

}  // namespace sonorvale::NetworkInterfaces
