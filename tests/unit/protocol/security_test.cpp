/*
 * Checks the HMAC-SHA256 proofs, the texts they are computed over, and the nonces. Published test
 * vectors are read from data files, decoded from hex and passed to Security::sign and
 * Security::verify. Fixed inputs then pin the exact layout of each authenticated text, since both
 * sides must build identical bytes for a proof to match.
 */
#include "core/protocol/security.hpp"

#include <gtest/gtest.h>

#include "core/support/base64.hpp"
#include "core/support/hex.hpp"
#include "core/support/json_fields.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

Json vectors(const std::string& name) {
    return Json::parse(testing::readFile(testing::testData(name)));
}

// The input must be valid hex, because the decoded result is dereferenced without a check. The
// returned string is a copy and may contain zero bytes.
std::string bytesOf(const Json& hex) {
    return std::string(asText(*Hex::decode(hex.get<std::string>())));
}

TEST(Security, SignReproducesRfc4231) {
    const Json file = vectors("rfc4231_hmac_sha256.json");
    ASSERT_EQ(file["tests"].size(), 7u);
    for (const Json& test : file["tests"]) {
        const std::string expected = test["hmacSha256"];
        const std::string proof = Security::sign(bytesOf(test["key"]), bytesOf(test["data"]));
        EXPECT_EQ(proof.size(), 64u);
        // One RFC 4231 case lists a tag truncated to 128 bits, so only as many characters as the
        // file gives are compared.
        EXPECT_EQ(proof.substr(0, expected.size()), expected) << "case " << test["tcId"];
    }
}

TEST(Security, VerifyAgreesWithWycheproofFullLengthTags) {
    const Json file = vectors("wycheproof/hmac_sha256_test.json");
    int checked = 0;
    for (const Json& group : file["testGroups"]) {
        // Shorter tags are skipped, since verify takes only the full 64 hex characters.
        if (group["tagSize"] != 256) continue;
        for (const Json& test : group["tests"]) {
            const bool valid = test["result"] == "valid";
            EXPECT_EQ(Security::verify(bytesOf(test["key"]), bytesOf(test["msg"]),
                                       test["tag"].get<std::string>()),
                      valid)
                << "tcId " << test["tcId"];
            ++checked;
        }
    }
    // Guards against a test that passes because the filter matched nothing.
    EXPECT_GT(checked, 50);
}

TEST(Security, VerifyAcceptsEitherCaseAndNothingElse) {
    const std::string text = Security::teacherWelcome("nonce");
    const std::string proof = Security::sign("classroom-key", text);
    std::string upper = proof;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string changed = proof;
    // Choosing between two digits guarantees that the character really changes.
    changed[17] = changed[17] == '0' ? '1' : '0';

    EXPECT_TRUE(Security::verify("classroom-key", text, proof));
    EXPECT_TRUE(Security::verify("classroom-key", text, upper));
    EXPECT_FALSE(Security::verify("classroom-key", text, changed));
    EXPECT_FALSE(Security::verify("classroom-key", text, proof.substr(0, 63)));
    EXPECT_FALSE(Security::verify("classroom-key", text, proof + "0"));
    EXPECT_FALSE(Security::verify("other-key-123", text, proof));
    EXPECT_FALSE(Security::verify("classroom-key", text, ""));
}

TEST(Security, AuthenticatedTexts) {
    // The third field is trimmed and lowercased, while the name keeps its spaces and its bar.
    EXPECT_EQ(Security::studentHello("N", " Lab|1 ", "  AB12cd\r\n"), "student3|N| Lab|1 |ab12cd");
    EXPECT_EQ(Security::studentHello("N", "Lab"), "student|N|Lab");
    EXPECT_EQ(Security::studentHello("", "", ""), "student3|||");
    EXPECT_EQ(Security::teacherWelcome(" N "), "teacher| N ");
    EXPECT_EQ(Security::discoveryRequest("N"), "discover|N");
    EXPECT_EQ(Security::discoveryResponse("N", "李雷的电脑"), "response|N|李雷的电脑");
}

TEST(Security, NoncesAreFreshThirtyTwoByteBase64) {
    const std::string first = Security::createNonce();
    const std::string second = Security::createNonce();
    EXPECT_NE(first, second);
    for (const std::string& nonce : {first, second}) {
        // 32 bytes make eleven groups of four characters, the last padded with one "=".
        EXPECT_EQ(nonce.size(), 44u);
        EXPECT_TRUE(nonce.ends_with("="));
        EXPECT_EQ(Base64::decode(nonce).value().size(), 32u);
    }
}

}  // namespace
}  // namespace sonorvale
