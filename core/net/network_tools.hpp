#pragma once
// Questions about peers and this machine's hardware addresses, Wake-on-LAN, and the order in
// which IPv4 address texts are listed. Stateless; each call walks the interface table afresh.

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/bytes.hpp"

namespace sonorvale::NetworkTools {

// True when the connected peer of `socket` runs on this machine.
bool isLocalPeer(const asio::ip::tcp::socket& socket);

// True for loopback, for the connection's own local address `local`, and for any address of
// this machine's interfaces (IPv6 link-local ones only on the interface they are scoped to).
bool isLocalPeer(const asio::ip::address& remote,
                 const std::optional<asio::ip::address>& local = std::nullopt);

// The same for a host text: "localhost" and "localhost." (any letter case) are local, numeric
// text is tested as an address, any other name is not local.
bool isLocalPeer(std::string_view host,
                 const std::optional<asio::ip::address>& local = std::nullopt);

// Hardware addresses ("0A-1B-2C-3D-4E-5F") of physical interfaces, up or not, ordered by
// interface name, without repeats, at most 4.
std::vector<std::string> macAddresses();

// The six bytes spelled by the 12 hexadecimal digits of `text`, whatever separates them.
std::optional<Bytes> parseMac(std::string_view text);

// Six 0xFF bytes followed by `mac` sixteen times.
Bytes magicPacket(ByteView mac);

// Broadcasts the magic packet of each address to UDP port 9 on every broadcast address, three
// times 0.15 s apart. Blocks for about 0.3 s; gives up silently without a socket.
void sendWakeOnLan(const std::vector<Bytes>& macs);

// a.b.c.d as a·2^24 + b·2^16 + c·2^8 + d, ignoring a ":port" suffix; 0xFFFFFFFF for text
// that is not an IPv4 address.
std::uint32_t ipv4SortKey(std::string_view text);

// Orders by sort key, then by natural text order (digit runs compared by value).
bool compareIP(std::string_view first, std::string_view second);

}  // namespace sonorvale::NetworkTools
