/*
 * Checks hashing, HMAC and random values against known vectors, against each other and against the
 * UUID text format.
 */
#include "core/support/crypto.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/support/hex.hpp"
#include "core/support/json_fields.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

TEST(Crypto, HmacSha256MatchesRfc4231) {
    auto vectors = Json::parse(testing::readFile(testing::testData("rfc4231_hmac_sha256.json")));
    // Without the exact count, an empty list would let the loop below pass with nothing checked.
    ASSERT_EQ(vectors["tests"].size(), 7u);
    for (const auto& vector : vectors["tests"]) {
        auto key = Hex::decode(vector["key"].get<std::string>()).value();
        auto data = Hex::decode(vector["data"].get<std::string>()).value();
        std::string expected = vector["hmacSha256"];
        // A vector may list a shortened MAC, so only as many leading hex digits as it gives are
        // compared.
        std::string mac = Hex::encode(Crypto::hmacSha256(key, data));
        EXPECT_EQ(mac.substr(0, expected.size()), expected) << vector["tcId"];
    }
}

TEST(Crypto, IncrementalSha256EqualsOneShot) {
    std::string data(200000, 'x');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
    Crypto::Sha256Hasher hasher;
    // 200,000 bytes make three full pieces of 65,536 and a last one of 3,392; substr shortens that
    // last piece by itself.
    for (std::size_t offset = 0; offset < data.size(); offset += 65536) {
        hasher.update(asBytes(std::string_view(data).substr(offset, 65536)));
    }
    EXPECT_EQ(hasher.finish(), Crypto::sha256(asBytes(data)));
    EXPECT_EQ(Crypto::sha256Hex(asBytes("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, RandomUuidsAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto uuid = Crypto::randomUuid();
        // The third group must start with 4 (the version) and the fourth with 8, 9, A or B (the
        // variant). Lowercase digits would fail the match.
        EXPECT_TRUE(std::regex_match(
            uuid,
            std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
            << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(Crypto::randomBytes(33).size(), 33u);
}

}  // namespace
}  // namespace sonorvale
