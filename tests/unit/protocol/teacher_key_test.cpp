/*
 * Checks the teacher's signatures from both sides: verification against public test vectors and
 * malformed inputs, and signing with a key file that is created, reloaded or replaced. The exact
 * texts that get signed are pinned as literals, because signer and verifier must build identical
 * bytes. The key file tests share a fixture with a temporary folder, and several use the openssl
 * command as an independent judge, so it must be installed.
 */
#include "core/protocol/teacher_key.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <filesystem>
#include <set>

#include "core/protocol/teacher_signing_key.hpp"
#include "core/support/base64.hpp"
#include "core/support/hex.hpp"
#include "core/support/json_fields.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using testing::runCommand;
using testing::TempDir;

// Vector files are read from the test data folder and parsed whole; a name may include a
// subfolder.
Json keyVectors(const std::string& name) {
    return Json::parse(testing::readFile(testing::testData(name)));
}

// The vector files hold keys and signatures as hex, while verify takes base64.
std::string base64OfHex(const Json& hex) {
    return Base64::encode(*Hex::decode(hex.get<std::string>()));
}

std::string textOfHex(const Json& hex) {
    return std::string(asText(*Hex::decode(hex.get<std::string>())));
}

// A key from the public vectors and a signature of it over "123400".
const std::string vectorKey =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEKSexBRK64+3c/"
    "kZ4KBKLrSkDJpkZ9whgacjE32xzKDjHeHlk6qwA5ZIfsUmKYPRgZ2az2WhQAVWNGpdOc0FRPg==";
const std::string vectorMessage = "123400";
// The signature is raw r followed by s, 32 bytes each, not a DER structure.
const std::string vectorSignature = Base64::encode(
    *Hex::decode("2ba3a8be6b94d5ec80a6d9d1190a436effe50d85a1eee859b8cc6af9bd5c2e18"
                 "4cd60b855d442f5b3c7b11eb6c4e0ae7525fe710fab9aa7c77a67f79e6fadd76"));

// Each vector's key, message and signature go through the same base64 interface as real input.
TEST(TeacherKey, VerifyAgreesWithEveryWycheproofRawSignature) {
    const Json file = keyVectors("wycheproof/ecdsa_secp256r1_sha256_p1363_test.json");
    int valid = 0;
    int invalid = 0;
    for (const Json& group : file["testGroups"]) {
        const std::string key = base64OfHex(group["publicKeyDer"]);
        for (const Json& test : group["tests"]) {
            // Any label other than "valid" counts as one that must be refused.
            const bool expected = test["result"] == "valid";
            EXPECT_EQ(TeacherKey::verify(key, textOfHex(test["msg"]), base64OfHex(test["sig"])),
                      expected)
                << "tcId " << test["tcId"] << ": " << test["comment"];
            ++(expected ? valid : invalid);
        }
    }
    // The counts are pinned so that a file with missing or empty groups cannot pass by checking
    // nothing.
    EXPECT_EQ(valid, 173);
    EXPECT_EQ(invalid, 89);
}

// These vectors carry DER signatures, and even those labelled valid in the file must fail: verify
// takes only the raw 64-byte form, so a signature has one accepted encoding.
TEST(TeacherKey, RefusesEveryDerSignature) {
    const Json file = keyVectors("wycheproof/ecdsa_secp256r1_sha256_test.json");
    int checked = 0;
    for (const Json& group : file["testGroups"]) {
        const std::string key = base64OfHex(group["publicKeyDer"]);
        for (const Json& test : group["tests"]) {
            EXPECT_FALSE(TeacherKey::verify(key, textOfHex(test["msg"]), base64OfHex(test["sig"])))
                << "tcId " << test["tcId"];
            ++checked;
        }
    }
    EXPECT_EQ(checked, 484);
}

TEST(TeacherKey, VerifyInputForms) {
    struct Case {
        const char* name;
        std::string key;
        std::optional<std::string> signature;
        bool verifies;
    };
    // The key decodes to 91 bytes of DER. Two cases are built from it, one with a zero byte added
    // and one cut to 90 bytes, to show that the length must fit exactly.
    const std::string der(asText(*Base64::decode(vectorKey)));
    // Spaces and tabs around the key are tolerated but a line break is not, and the signature gets
    // no trimming at all. An absent signature and an empty one both simply fail to verify.
    const Case cases[] = {
        {"AsGiven", vectorKey, vectorSignature, true},
        {"KeyWithSpacesAndTabs", " \t" + vectorKey + " \t", vectorSignature, true},
        {"KeyWithLineBreak", vectorKey + "\n", vectorSignature, false},
        {"SignatureWithSpace", vectorKey, vectorSignature + " ", false},
        {"SignatureAbsent", vectorKey, std::nullopt, false},
        {"SignatureEmpty", vectorKey, "", false},
        {"KeyWithTrailingBytes", Base64::encode(asBytes(der + std::string(1, '\0'))),
         vectorSignature, false},
        {"KeyNotBase64", "not a key", vectorSignature, false},
        {"KeyTruncated", Base64::encode(asBytes(der.substr(0, 90))), vectorSignature, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TeacherKey::verify(c.key, vectorMessage, c.signature), c.verifies) << c.name;
    }
    // The same key and signature with the last digit of the message changed, so the message is
    // really part of the check.
    EXPECT_FALSE(TeacherKey::verify(vectorKey, "123401", vectorSignature));
}

TEST(TeacherKey, KeysOfOtherCurvesAreRefused) {
    TempDir dir;
    // The private key is written as PEM and its public half exported as DER, the form that verify
    // expects inside the base64. The && makes the exit code cover both commands.
    const auto result =
        runCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:secp256k1 -out '" +
                   (dir / "k.pem").string() + "' && openssl pkey -in '" + (dir / "k.pem").string() +
                   "' -pubout -outform DER -out '" + (dir / "pub.der").string() + "'");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string otherCurve = Base64::encode(asBytes(testing::readFile(dir / "pub.der")));
    EXPECT_FALSE(TeacherKey::verify(otherCurve, vectorMessage, vectorSignature));
}

// The prefix depends on the optional parts. A welcome with a fourth value becomes teacher3, and
// that value is trimmed and lower-cased, while the name "Lab|1" is kept as it is.
TEST(TeacherKey, SignedTexts) {
    EXPECT_EQ(TeacherKey::welcomeMessage("n", "s", "Lab|1", " ABcd\r\n"),
              "teacher3|n|s|Lab|1|abcd");
    EXPECT_EQ(TeacherKey::welcomeMessage("n", "s", "Lab"), "teacher2|n|s|Lab");
    struct Case {
        std::int64_t seq;
        std::optional<std::string_view> mode;
        std::optional<std::string_view> payload;
        std::string_view text;
    };
    // A non-empty payload selects command2, where the mode carries its length, so a reader can
    // tell where the mode ends even when the payload contains "|". The length counts characters,
    // not bytes: 全屏 gives 2 although it takes 6 bytes in UTF-8. An empty payload is signed like an
    // absent one, and an absent mode becomes 0: or an empty last field.
    const Case cases[] = {
        {7, "window", std::nullopt, "command|n|s|7|display|window"},
        {7, "window", "x", "command2|n|s|7|display|6:window|x"},
        {7, std::nullopt, "x", "command2|n|s|7|display|0:|x"},
        {7, "window", "", "command|n|s|7|display|window"},
        {7, std::nullopt, std::nullopt, "command|n|s|7|display|"},
        {-12, "全屏", "a|b", "command2|n|s|-12|display|2:全屏|a|b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TeacherKey::commandMessage("n", "s", c.seq, "display", c.mode, c.payload),
                  c.text);
    }
    EXPECT_EQ(TeacherKey::commandMessage("", "s", 1, "remind", std::nullopt, std::nullopt),
              "command||s|1|remind|");
}

// The pairing code is the first 12 of the fingerprint's 16 hex digits, in groups of four. A key
// that cannot be read gives the text 无效 instead of an error. Unlike verify, these functions do not
// accept a trailing space.
TEST(TeacherKey, FingerprintAndPairingCode) {
    EXPECT_EQ(TeacherKey::fingerprint(vectorKey), "A5627E1865996B1E");
    EXPECT_EQ(TeacherKey::pairingCode(vectorKey), "A562-7E18-6599");
    for (const std::string& bad : {std::string("not base64"), vectorKey + " ", vectorKey + "\n"}) {
        EXPECT_EQ(TeacherKey::fingerprint(bad), "无效") << bad;
        EXPECT_EQ(TeacherKey::pairingCode(bad), "无效") << bad;
    }
}

// Gives each test its own folder and a key path two levels below it that does not exist yet. dir
// must be declared before path, which is initialised from it.
class SigningKeyFile : public ::testing::Test {
  protected:
    TempDir dir;
    std::filesystem::path path = dir / "nested/Sonorvale/teacher-key.der";

    // The first call in a test creates the key unless the test has placed a file there; later
    // calls read the same path, so comparing two results shows whether the key was kept.
    TeacherKey::SigningKey load() {
        auto key = TeacherKey::loadOrCreate(path);
        EXPECT_TRUE(key) << (key ? "" : key.error().message);
        return *key;
    }
};

// The 124 characters are the base64 of a 91-byte public key. Only the owner may read or write the
// file, and no .tmp file may be left beside it.
TEST_F(SigningKeyFile, CreatesAnOwnerOnlyKeyAndLoadsItAgain) {
    const auto created = load();
    EXPECT_EQ(created.publicKeyBase64().size(), 124u);
    EXPECT_EQ(created.fingerprint(), TeacherKey::fingerprint(created.publicKeyBase64()));
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    EXPECT_EQ(load().publicKeyBase64(), created.publicKeyBase64());
}

TEST_F(SigningKeyFile, OpensslReadsTheFileAsPkcs8AndVerifiesTheSignature) {
    const auto key = load();
    const std::string message = "command2|n|s|7|display|6:window|课堂";
    const std::string signature = key.sign(message);
    // 88 base64 characters hold the 64 bytes of r and s.
    ASSERT_EQ(signature.size(), 88u);
    EXPECT_TRUE(TeacherKey::verify(key.publicKeyBase64(), message, signature));

    const Bytes raw = *Base64::decode(signature);
    // openssl verifies only DER signatures, so the raw halves are written as two INTEGERs in a
    // config from which asn1parse builds the SEQUENCE.
    const std::string r = Hex::encode(ByteView(raw).first(32));
    const std::string s = Hex::encode(ByteView(raw).last(32));
    testing::writeFile(dir / "message", message);
    testing::writeFile(dir / "signature.cnf",
                       "asn1=SEQUENCE:sig\n[sig]\nr=INTEGER:0x" + r + "\ns=INTEGER:0x" + s + "\n");
    const std::string d = dir.path().string();
    // The commands run inside the temporary folder because they use relative file names. openssl
    // derives the public key from the private key file itself, which also proves that the file is
    // readable PKCS#8.
    const auto result = runCommand(
        "cd '" + d + "' && openssl pkey -inform DER -in '" + path.string() +
        "' -pubout -outform DER -out public.der && "
        "openssl asn1parse -genconf signature.cnf -out signature.der -noout && "
        "openssl dgst -sha256 -verify public.der -keyform DER -signature signature.der message");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Verified OK"), std::string::npos) << result.output;
    EXPECT_EQ(Base64::encode(asBytes(testing::readFile(dir / "public.der"))),
              key.publicKeyBase64());
}

TEST_F(SigningKeyFile, LoadsAKeyMadeByOpenssl) {
    // openssl does not create missing folders for its output file, so the parent is made first.
    std::filesystem::create_directories(path.parent_path());
    const auto result = runCommand(
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 | "
        "openssl pkcs8 -topk8 -nocrypt -outform DER -out '" +
        path.string() + "' && openssl pkey -inform DER -in '" + path.string() +
        "' -pubout -outform DER");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The last command has no -out, so the captured output is the public key's DER bytes.
    EXPECT_EQ(load().publicKeyBase64(), Base64::encode(asBytes(result.output)));
}

// Unreadable contents lead to a new key rather than an error. The second load shows that the
// replacement was saved and not just held in memory; teachers' earlier public key no longer
// matches from then on.
TEST_F(SigningKeyFile, ReplacesACorruptFileWithANewKey) {
    const std::string first = load().publicKeyBase64();
    testing::writeFile(path, "corrupt");
    const auto replaced = load();
    EXPECT_NE(replaced.publicKeyBase64(), first);
    EXPECT_EQ(load().publicKeyBase64(), replaced.publicKeyBase64());
}

// The parent of the key path is a regular file, so no folder can be made there and the error must
// come back to the caller.
TEST_F(SigningKeyFile, ReportsAFolderThatCannotBeMade) {
    testing::writeFile(dir / "file", "x");
    const auto key = TeacherKey::loadOrCreate(dir / "file/teacher-key.der");
    ASSERT_FALSE(key);
    EXPECT_TRUE(key.error().message.starts_with("无法保存教师签名密钥：")) << key.error().message;
}

TEST_F(SigningKeyFile, NewKeysAreCompactRepresentable) {
    // y must be the smaller of y and p - y; a random key passes that half the time.
    BIGNUM* p = nullptr;
    // This is the prime of the P-256 field. BN_hex2bn allocates the number because p is null, so
    // it is freed at the end.
    BN_hex2bn(&p, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
    // Six fresh keys would all pass by luck only once in 2^6 = 64 runs if the rule were not
    // applied.
    for (int i = 0; i < 6; ++i) {
        // Without the removal, load would return the same key each round.
        std::filesystem::remove(path);
        const Bytes spki = *Base64::decode(load().publicKeyBase64());
        // The public key ends with the uncompressed point, x then y, so its last 32 bytes are y.
        BIGNUM* y = BN_bin2bn(spki.data() + spki.size() - 32, 32, nullptr);
        BIGNUM* negated = BN_new();
        BN_sub(negated, p, y);
        EXPECT_LE(BN_cmp(y, negated), 0);
        BN_free(y);
        BN_free(negated);
    }
    BN_free(p);
}

// The variable is set through a scoped helper, so the expected path does not depend on the user's
// own configuration folder.
TEST(TeacherKey, DefaultFileIsInTheSonorvaleFolder) {
    testing::ScopedEnv config("XDG_CONFIG_HOME", "/tmp/sonorvale-config");
    EXPECT_EQ(TeacherKey::defaultPath(), "/tmp/sonorvale-config/Sonorvale/teacher-key.der");
}

}  // namespace
}  // namespace sonorvale
