/*
 * Groups three kinds of network helper: deciding whether a peer is this same machine, collecting
 * hardware addresses and waking machines with them, and ordering addresses for display. The peer
 * checks narrow step by step from socket or host text to an address, then compare it with the
 * connection's own end and with the interface table. Hardware addresses are gathered as text,
 * parsed back to six bytes and repeated into packets that go to each broadcast address. Sorting
 * uses a numeric key first and falls back to a language-aware text comparison when keys are equal.
 */
#include "core/net/network_tools.hpp"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <charconv>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/net/network_interfaces.hpp"
#include "core/net/udp_socket.hpp"
#include "core/support/text.hpp"

namespace sonorvale::NetworkTools {

namespace {

constexpr std::size_t maxMacAddresses = 4;
constexpr std::uint16_t wakeOnLanPort = 9;
constexpr int wakeOnLanPasses = 3;
constexpr std::chrono::milliseconds wakeOnLanPause{150};
// Has the highest possible value, so texts that are not IPv4 addresses sort after the ordinary
// addresses.
constexpr std::uint32_t notAnIpv4Key = 0xFFFFFFFF;

using InterfaceList = std::unique_ptr<ifaddrs, decltype(&freeifaddrs)>;

std::optional<InterfaceList> walkInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    return InterfaceList(list, freeifaddrs);
}

bool isLocalIpv4(const asio::ip::address_v4& remote,
                 const std::optional<asio::ip::address>& local) {
    // The connection's own end is tried first because it needs no walk over the interfaces. It may
    // be an IPv4 address in mapped IPv6 form on a dual-stack socket, so both forms are compared.
    if (local) {
        if (local->is_v4() && local->to_v4() == remote) return true;
        if (local->is_v6() && local->to_v6().is_v4_mapped() &&
            asio::ip::make_address_v4(asio::ip::v4_mapped, local->to_v6()) == remote) {
            return true;
        }
    }
    auto subnets = NetworkInterfaces::localSubnets();
    return std::ranges::any_of(subnets, [&](const NetworkInterfaces::Subnet& subnet) {
        // Both sides are in host byte order. Only the address itself is compared; sharing a subnet
        // does not make a peer local.
        return subnet.address == remote.to_uint();
    });
}

bool isLocalIpv6(const asio::ip::address_v6& remote,
                 const std::optional<asio::ip::address>& local) {
    if (local && local->is_v6() && local->to_v6().to_bytes() == remote.to_bytes()) {
        // The same link-local address can exist on different links, so the bytes alone do not
        // identify a machine and the scope must agree as well.
        if (!remote.is_link_local() || local->to_v6().scope_id() == remote.scope_id()) return true;
    }
    // Without a scope there is no telling which link is meant, so the interface table cannot
    // settle it.
    if (remote.is_link_local() && remote.scope_id() == 0) return false;

    auto list = walkInterfaces();
    if (!list) return false;
    auto wanted = remote.to_bytes();
    for (ifaddrs* entry = list->get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET6) continue;
        // For a link-local address only the interface whose index equals the scope is considered.
        if (remote.is_link_local() &&
            (!entry->ifa_name || ::if_nametoindex(entry->ifa_name) != remote.scope_id())) {
            continue;
        }
        const auto& address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
        if (std::equal(wanted.begin(), wanted.end(), address.s6_addr)) return true;
    }
    return false;
}

std::string macText(const unsigned char* bytes) {
    // Six pairs of digits and five dashes make 17 characters, plus the terminating zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    return text;
}

bool isHexDigit(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
           (character >= 'A' && character <= 'F');
}

std::optional<std::uint32_t> octet(std::string_view piece) {
    if (piece.empty() || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // A long run of digits overflows and is reported through `error`; leading zeros are accepted,
    // so "010" is 10.
    if (error != std::errc() || end != piece.data() + piece.size() || value > 255) {
        return std::nullopt;
    }
    return value;
}

// The root collation with digit runs compared by numeric value: the order a file browser
// lists names in. One per thread, as a collator must not be shared between threads.
const icu::Collator* naturalCollator() {
    // Built on the first call in each thread. A failed attempt is kept as null as well, so callers
    // must be ready for a null result.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(
            icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return U_SUCCESS(status) ? std::move(made) : std::unique_ptr<icu::Collator>();
    }();
    return collator.get();
}

}  // namespace

bool isLocalPeer(const asio::ip::tcp::socket& socket) {
    std::error_code error;
    auto remote = socket.remote_endpoint(error);
    // A socket with no remote end, for example one already disconnected, does not count as local.
    if (error) return false;
    auto local = socket.local_endpoint(error);
    // Failing to read the local end is not fatal: the interface table can still recognise the
    // peer.
    return isLocalPeer(remote.address(),
                       error ? std::nullopt : std::optional<asio::ip::address>(local.address()));
}

bool isLocalPeer(const asio::ip::address& remote, const std::optional<asio::ip::address>& local) {
    if (remote.is_v4()) return remote.is_loopback() || isLocalIpv4(remote.to_v4(), local);
    auto v6 = remote.to_v6();
    if (v6.is_v4_mapped()) {
        return isLocalPeer(asio::ip::address(asio::ip::make_address_v4(asio::ip::v4_mapped, v6)),
                           local);
    }
    return v6.is_loopback() || isLocalIpv6(v6, local);
}

bool isLocalPeer(std::string_view host, const std::optional<asio::ip::address>& local) {
    auto lowered = Text::asciiLowercased(host);
    // The two usual names are matched as text. Other names are not resolved: whatever does not
    // parse as an address literal gives false.
    if (lowered == "localhost" || lowered == "localhost.") return true;
    std::error_code error;
    auto address = asio::ip::make_address(std::string(host), error);
    return !error && isLocalPeer(address, local);
}

std::vector<std::string> macAddresses() {
    std::vector<std::pair<std::string, std::string>> named;
    auto list = walkInterfaces();
    if (!list) return {};
    for (ifaddrs* entry = list->get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_name) {
            continue;
        }
        if (!NetworkInterfaces::isPhysicalInterfaceName(entry->ifa_name)) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // Only six-byte hardware addresses fit `macText`, and an all-zero one identifies no
        // device.
        if (link->sll_halen != 6 || std::all_of(link->sll_addr, link->sll_addr + 6,
                                                [](unsigned char b) { return b == 0; })) {
            continue;
        }
        named.emplace_back(entry->ifa_name, macText(link->sll_addr));
    }
    // Sorting by name makes the choice below independent of the system's listing order. It
    // compares characters, so "eth10" comes before "eth2".
    std::ranges::stable_sort(named, {}, &std::pair<std::string, std::string>::first);
    std::vector<std::string> addresses;
    for (auto& [name, text] : named) {
        // Duplicates are not counted, so the limit applies to distinct addresses.
        if (addresses.size() == maxMacAddresses) break;
        if (std::ranges::find(addresses, text) == addresses.end()) addresses.push_back(text);
    }
    return addresses;
}

// Separators are ignored wherever they stand: "00-1A-2B-3C-4D-5E" and "001A2B3C4D5E" both leave 12
// digits, and the second pair, 1A, becomes byte 1. Any other number of digits is refused.
std::optional<Bytes> parseMac(std::string_view text) {
    std::string digits;
    std::ranges::copy_if(text, std::back_inserter(digits), isHexDigit);
    if (digits.size() != 12) return std::nullopt;
    Bytes mac(6);
    for (std::size_t index = 0; index < 6; ++index) {
        std::from_chars(digits.data() + 2 * index, digits.data() + 2 * index + 2, mac[index], 16);
    }
    return mac;
}

// Six bytes of 0xFF, then the address 16 times: 6 + 16 × 6 = 102 bytes for a six-byte address.
Bytes magicPacket(ByteView mac) {
    Bytes packet(6, 0xFF);
    for (int repeat = 0; repeat < 16; ++repeat) packet.insert(packet.end(), mac.begin(), mac.end());
    return packet;
}

// Blocks the calling thread for at least 300 ms, as two pauses of 150 ms separate the three
// passes. Repeating helps because a UDP datagram may be lost without notice. If no socket can be
// opened, nothing is sent and the caller is not told.
void sendWakeOnLan(const std::vector<Bytes>& macs) {
    asio::io_context context;
    auto socket = UDPSocket::open(context, std::nullopt, true);
    if (!socket) return;
    auto targets = NetworkInterfaces::broadcastAddresses();
    for (int pass = 0; pass < wakeOnLanPasses; ++pass) {
        if (pass > 0) std::this_thread::sleep_for(wakeOnLanPause);
        for (const auto& mac : macs) {
            auto packet = magicPacket(mac);
            for (const auto& target : targets) (*socket)->send(packet, target, wakeOnLanPort);
        }
    }
    (*socket)->close();
}

std::uint32_t ipv4SortKey(std::string_view text) {
    auto trimmed = Text::trimWhitespaceAndNewlines(text);
    std::string_view rest = trimmed;
    // A single colon is taken as the start of a port and cut off. Two or more suggest IPv6, which
    // is left whole and then fails as an octet.
    if (auto colon = rest.find(':');
        colon != std::string_view::npos && rest.find(':', colon + 1) == std::string_view::npos) {
        rest = rest.substr(0, colon);
    }
    std::uint32_t key = 0;
    int pieces = 0;
    for (;;) {
        auto dot = rest.find('.');
        auto value = octet(rest.substr(0, dot));
        if (!value || ++pieces > 4) return notAnIpv4Key;
        key = (key << 8) | *value;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    // Too few octets are refused here, and a fifth one already in the loop; a trailing dot fails
    // earlier, as an empty octet.
    return pieces == 4 ? key : notAnIpv4Key;
}

bool compareIP(std::string_view first, std::string_view second) {
    auto firstKey = ipv4SortKey(first);
    auto secondKey = ipv4SortKey(second);
    // Equal keys arise for two non-addresses, or for one address with different ports. The text
    // then decides, with digit runs read as numbers, so "PC-2" precedes "PC-10".
    if (firstKey != secondKey) return firstKey < secondKey;
    const icu::Collator* collator = naturalCollator();
    if (!collator) return first < second;
    UErrorCode status = U_ZERO_ERROR;
    auto order = collator->compare(icu::UnicodeString::fromUTF8(first),
                                   icu::UnicodeString::fromUTF8(second), status);
    // Plain byte order takes over when the collator is missing or fails, so there is still an
    // answer.
    return U_SUCCESS(status) ? order == UCOL_LESS : first < second;
}

}  // namespace sonorvale::NetworkTools
