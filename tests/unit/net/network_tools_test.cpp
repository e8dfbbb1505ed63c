/*
 * Table-driven checks of the address helpers: who counts as a LAN peer or as this machine, how MAC
 * addresses are read, what a wake-up packet contains and how addresses sort. Each table row
 * becomes its own test, named by the row, and the shared test body compares one call with the
 * expected value. The sort key and the comparison belong together: the key orders addresses by
 * number, while the comparison also has to place ports and names.
 */
#include "core/net/network_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/net/network_interfaces.hpp"

namespace sonorvale {
namespace {

using NetworkInterfaces::Subnet;

// Packs four octets with the first in the highest byte, so ip(192, 168, 1, 5) is 0xC0A80105 and
// comparing numbers compares addresses. Each octet must be at most 255, or it would spill into its
// neighbour.
constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

struct LanCase {
    const char* name;
    const char* host;
    std::vector<Subnet> subnets;
    bool expected;
};

class IsLanPeer : public ::testing::TestWithParam<LanCase> {};

TEST_P(IsLanPeer, FollowsPrivateRangesInsideOwnSubnets) {
    EXPECT_EQ(NetworkInterfaces::isLanPeer(GetParam().host, GetParam().subnets),
              GetParam().expected);
}

const Subnet home{ip(192, 168, 1, 5), ip(255, 255, 255, 0)};
const Subnet school{ip(10, 0, 0, 1), ip(255, 0, 0, 0)};
const Subnet everything{ip(8, 8, 8, 1), 0xFFFFFF00};

INSTANTIATE_TEST_SUITE_P(
    Table, IsLanPeer,
    ::testing::Values(
        LanCase{"LoopbackWithoutSubnets", "127.0.0.1", {}, true},
        LanCase{"AnyLoopback", "127.9.8.7", {home}, true},
        LanCase{"InsideSubnet", "192.168.1.20", {home}, true},
        LanCase{"OtherPrivateSubnet", "192.168.2.20", {home}, false},
        LanCase{"ZeroNetmaskIgnored", "192.168.1.20", {{home.address, 0}}, false},
        LanCase{"PublicEvenWhenCovered", "8.8.8.8", {everything}, false},
        LanCase{"MappedIpv6", "::ffff:10.0.0.7", {school}, true},
        LanCase{"ScopeSuffix", "10.0.0.7%en0", {school}, true},
        LanCase{"Range172Inside", "172.16.0.9", {{ip(172, 16, 0, 1), 0xFFFF0000}}, true},
        LanCase{"Range172Outside", "172.32.0.9", {{ip(172, 32, 0, 1), 0xFFFF0000}}, false},
        LanCase{"NotAnAddress", "teacher.local", {school}, false},
        LanCase{"Ipv6", "fe80::1", {school}, false}, LanCase{"ShortForm", "10.7", {school}, false}),
    [](const auto& info) { return info.param.name; });

struct LocalCase {
    const char* name;
    const char* host;
    const char* local;  // the connection's own local address, or nullptr
    bool expected;
};

class IsLocalPeer : public ::testing::TestWithParam<LocalCase> {};

// A host is local when it is loopback, the name localhost, or equal to the connection's own local
// address. IPv4 addresses mapped into IPv6 compare equal to their plain form on either side, but
// fe80::7%1 differs from fe80::7 because the scope is part of a link-local address.
TEST_P(IsLocalPeer, RecognisesThisMachine) {
    std::optional<asio::ip::address> local;
    // The address stays unset for a null pointer, so those rows test the host on its own.
    // make_address throws on malformed text, which would fail the test.
    if (GetParam().local) local = asio::ip::make_address(GetParam().local);
    EXPECT_EQ(NetworkTools::isLocalPeer(std::string_view(GetParam().host), local),
              GetParam().expected);
}

// 192.0.2.0/24 and 2001:db8::/32 are documentation ranges no test machine carries.
INSTANTIATE_TEST_SUITE_P(
    Table, IsLocalPeer,
    ::testing::Values(LocalCase{"Loopback", "127.0.0.1", nullptr, true},
                      LocalCase{"OtherLoopback", "127.1.2.3", nullptr, true},
                      LocalCase{"Ipv6Loopback", "::1", nullptr, true},
                      LocalCase{"MappedLoopback", "::ffff:127.0.0.1", nullptr, true},
                      LocalCase{"LocalhostName", "localhost", nullptr, true},
                      LocalCase{"LocalhostUpperWithDot", "LOCALHOST.", nullptr, true},
                      LocalCase{"OtherName", "teacher.example", nullptr, false},
                      LocalCase{"ForeignAddress", "192.0.2.7", nullptr, false},
                      LocalCase{"OwnLocalAddress", "192.0.2.7", "192.0.2.7", true},
                      LocalCase{"OwnMappedLocalAddress", "192.0.2.7", "::ffff:192.0.2.7", true},
                      LocalCase{"MappedRemoteOwnAddress", "::ffff:192.0.2.7", "192.0.2.7", true},
                      LocalCase{"OwnIpv6Address", "2001:db8::7", "2001:db8::7", true},
                      LocalCase{"ForeignIpv6Address", "2001:db8::7", "2001:db8::8", false},
                      LocalCase{"LinkLocalBothUnscoped", "fe80::7", "fe80::7", true},
                      LocalCase{"LinkLocalOtherScope", "fe80::7%1", "fe80::7", false}),
    [](const auto& info) { return info.param.name; });

struct MacCase {
    const char* name;
    const char* text;
    std::optional<Bytes> expected;
};

class ParseMac : public ::testing::TestWithParam<MacCase> {};

// Separators and letter case do not matter, but exactly twelve hex digits must remain. Eleven or
// thirteen yield no value rather than a padded or shortened address.
TEST_P(ParseMac, KeepsOnlyHexDigits) {
    EXPECT_EQ(NetworkTools::parseMac(GetParam().text), GetParam().expected);
}

const Bytes sampleMac{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

INSTANTIATE_TEST_SUITE_P(
    Table, ParseMac,
    ::testing::Values(MacCase{"Colons", "aa:bb:cc:dd:ee:ff", sampleMac},
                      MacCase{"CiscoDots", "AABB.CCDD.EEFF", sampleMac},
                      MacCase{"Dashes", "AA-bb-CC-dd-EE-ff", sampleMac},
                      MacCase{"ElevenDigits", "aa:bb:cc:dd:ee:f", std::nullopt},
                      MacCase{"ThirteenDigits", "aa:bb:cc:dd:ee:ff:0", std::nullopt},
                      MacCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(MagicPacket, IsSyncStreamThenSixteenCopies) {
    auto packet = NetworkTools::magicPacket(sampleMac);
    // Six bytes of 0xFF and sixteen copies of the six-byte address: 6 + 16 * 6 = 102. The
    // assertion also keeps the iterators below within the packet, as the last copy covers bytes 96
    // to 101.
    ASSERT_EQ(packet.size(), 102u);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 6), Bytes(6, 0xFF));
    for (std::size_t copy = 0; copy < 16; ++copy) {
        auto start = packet.begin() + 6 + 6 * copy;
        EXPECT_EQ(Bytes(start, start + 6), sampleMac) << "copy " << copy;
    }
}

struct SortKeyCase {
    const char* name;
    const char* text;
    std::uint32_t expected;
};

class Ipv4SortKey : public ::testing::TestWithParam<SortKeyCase> {};

TEST_P(Ipv4SortKey, ReadsDottedQuads) {
    EXPECT_EQ(NetworkTools::ipv4SortKey(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ipv4SortKey,
    ::testing::Values(SortKeyCase{"Plain", "10.0.0.2", ip(10, 0, 0, 2)},
                      SortKeyCase{"WithPort", "10.0.0.2:5000", ip(10, 0, 0, 2)},
                      SortKeyCase{"Padded", " 192.168.1.20\n", ip(192, 168, 1, 20)},
                      SortKeyCase{"Highest", "255.255.255.254", 0xFFFFFFFE},
                      SortKeyCase{"ThreePieces", "10.0.0", 0xFFFFFFFF},
                      SortKeyCase{"OctetTooLarge", "10.0.0.256", 0xFFFFFFFF},
                      SortKeyCase{"EmptyPiece", "10..0.1", 0xFFFFFFFF},
                      SortKeyCase{"FivePieces", "1.2.3.4.5", 0xFFFFFFFF},
                      SortKeyCase{"Signed", "10.0.0.-1", 0xFFFFFFFF},
                      SortKeyCase{"Ipv6KeepsColons", "fe80::1", 0xFFFFFFFF},
                      SortKeyCase{"Name", "teacher", 0xFFFFFFFF}),
    [](const auto& info) { return info.param.name; });

TEST(CompareIP, SortsAddressesNumericallyAndNamesNaturally) {
    std::vector<std::string> texts{"host10",   "10.0.0.10",   "host2", "9.255.255.255",
                                   "10.0.0.2", "10.0.0.2:80", "Host3"};
    std::ranges::sort(texts, [](const std::string& a, const std::string& b) {
        return NetworkTools::compareIP(a, b);
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"9.255.255.255", "10.0.0.2", "10.0.0.2:80",
                                               "10.0.0.10", "host2", "Host3", "host10"}));
    // Sorting needs a strict order, in which nothing comes before itself.
    EXPECT_FALSE(NetworkTools::compareIP("10.0.0.2", "10.0.0.2"));
}

}  // namespace
}  // namespace sonorvale
