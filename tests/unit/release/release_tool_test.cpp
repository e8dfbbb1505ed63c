// The publisher's release tool: key folders, signed manifests a student accepts, and the
// check of a manifest.

#include "tools/release/release_tool.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/support/crypto.hpp"
#include "core/support/json_fields.hpp"
#include "core/update/update_checker.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// Captures what a caller of the tool would see: exit status, normal output and error output.
struct ToolRun {
    int status;
    std::string out;
    std::string errors;
};

// Runs the tool inside the test process with string streams in place of the console. The arguments
// start at the command name, without a program name.
ToolRun release(std::vector<std::string> arguments) {
    std::ostringstream out, errors;
    int status = ReleaseTool::run(arguments, out, errors);
    return {status, out.str(), errors.str()};
}

// Each test starts with a small archive and a fresh key pair, then calls manifest to write
// version.json beside them. The manifest is judged through the student's own update check, so the
// tool and the student program must agree on format and signatures.
class ReleasePublishing : public ::testing::Test {
  protected:
    void SetUp() override {
        // The space after \x04 matters: a hex escape takes as many hex digits as follow, so
        // without it the letter a would become part of the escape.
        testing::writeFile(dir / "student.zip", "PK\x03\x04 a stand-in archive");
        auto made = release({"keygen", (dir / "key").string()});
        // A fatal failure here stops the test body from running with no key.
        ASSERT_EQ(made.status, 0) << made.errors;
        publicKey = readFile(dir / "key/release-public-key.txt");
        // The student's check gets the bare base64, so the file's final line break is removed.
        publicKey.pop_back();  // the line break
    }
    // Builds a complete, acceptable command line. The download address uses the --name=value form
    // and the other options use two arguments, so both spellings are exercised. The notes contain
    // a bar and spaces to show that such text survives signing.
    ToolRun manifest(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"manifest",
                                           "--key",
                                           (dir / "key").string(),
                                           "--zip",
                                           (dir / "student.zip").string(),
                                           "--version",
                                           "2.9.0",
                                           "--zip-url",
                                           "https://classroom.sonorvale.example/s-2.9.0.zip",
                                           "--download-url=https://classroom.sonorvale.example/",
                                           "--notes",
                                           "修复了投屏卡顿 | 更快",
                                           "--output",
                                           (dir / "version.json").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return release(arguments);
    }
    // Plays a macOS student running 2.8.6, for whom 2.9.0 is an update.
    Expected<UpdateCheckResult> studentCheck(const std::string& text) const {
        return UpdateChecker::verifyAndCompare(asBytes(text), publicKey, "2.8.6", "macos");
    }

    TempDir dir;
    std::string publicKey;
};

TEST_F(ReleasePublishing, KeygenWritesTheKeyPairAndNeverReplacesIt) {
    EXPECT_EQ(publicKey.size(), 124u);
    EXPECT_TRUE(publicKey.starts_with("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE")) << publicKey;
    // Masking with perms::all keeps just the nine read, write and execute bits, so special bits do
    // not affect the comparison.
    EXPECT_EQ(fs::status(dir / "key/release-key.der").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const auto before = readFile(dir / "key/release-key.der");
    // The second run names the same folder. It must fail and leave the private key's bytes
    // unchanged, since a replaced key would no longer match the public key that students already
    // hold.
    auto again = release({"keygen", (dir / "key").string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.errors.find("already exists"), std::string::npos) << again.errors;
    EXPECT_EQ(readFile(dir / "key/release-key.der"), before);
}

TEST_F(ReleasePublishing, ManifestIsAcceptedByTheStudentsCheckWithBothSignatures) {
    auto made = manifest();
    ASSERT_EQ(made.status, 0) << made.errors;
    const auto text = readFile(dir / "version.json");
    // The text is read back from disk, so what is checked is the published file and not a value in
    // memory.
    auto result = studentCheck(text);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(result->hasUpdate);
    EXPECT_EQ(result->latestVersion, "2.9.0");
    EXPECT_EQ(result->notes, "修复了投屏卡顿 | 更快");
    EXPECT_EQ(result->downloadUrl, "https://classroom.sonorvale.example/");
    const auto& m = result->manifest;
    EXPECT_EQ(m.MacStudentZipUrl, "https://classroom.sonorvale.example/s-2.9.0.zip");
    // Digest and size are recomputed from the archive, so the manifest must describe the actual
    // file.
    EXPECT_EQ(m.MacStudentZipSha256, Crypto::sha256Hex(asBytes(readFile(dir / "student.zip"))));
    EXPECT_EQ(m.MacStudentZipSize, static_cast<std::int64_t>(fs::file_size(dir / "student.zip")));
    // The second signature is optional in the manifest type, so its presence is checked before its
    // contents.
    ASSERT_TRUE(m.SignatureV2);
    EXPECT_FALSE(m.SignatureV2->empty());
    EXPECT_FALSE(m.PublishedAt.empty());

    // Here --public-key names a file; other tests pass the key text itself, and verify accepts
    // both.
    auto verified = release({"verify", (dir / "version.json").string(), "--public-key",
                             (dir / "key/release-public-key.txt").string(), "--zip",
                             (dir / "student.zip").string()});
    EXPECT_EQ(verified.status, 0) << verified.errors;
    EXPECT_NE(verified.out.find("students install it from https://"), std::string::npos)
        << verified.out;
}

// One changed byte in any signed value is refused, by the student and by `verify`.
TEST_F(ReleasePublishing, OneChangedByteOfASignedValueIsRefused) {
    ASSERT_EQ(manifest().status, 0);
    const auto text = readFile(dir / "version.json");
    // The needles are chosen to hit one field each. The quotes around 2.9.0 skip the version
    // inside the archive address, and the closing quote after the slash selects the page address
    // instead of the archive's.
    for (const char* signedValue :
         {"\"2.9.0\"", "投屏", "s-2.9.0.zip", "classroom.sonorvale.example/\""}) {
        auto at = text.find(signedValue);
        ASSERT_NE(at, std::string::npos) << signedValue;
        std::string changed = text;
        // Flipping the lowest bit of the second byte keeps the JSON readable, so the refusal comes
        // from the signature. For example, the 2 of "2.9.0" becomes 3, the - of s-2.9.0.zip
        // becomes a comma, and in 投 the middle byte 8a becomes 8b, which is still valid UTF-8.
        changed[at + 1] = static_cast<char>(changed[at + 1] ^ 0x01);
        EXPECT_FALSE(studentCheck(changed)) << signedValue;
        testing::writeFile(dir / "changed.json", changed);
        auto verified =
            release({"verify", (dir / "changed.json").string(), "--public-key", publicKey});
        EXPECT_EQ(verified.status, 1) << signedValue;
        EXPECT_NE(verified.errors.find("refused: "), std::string::npos) << verified.errors;
    }
    // The digest is covered by the second signature.
    auto digest = Json::parse(text)["MacStudentZipSha256"].get<std::string>();
    std::string changed = text;
    auto at = changed.find(digest);
    // The replacement is another hex digit, so the digest stays well-formed and differs in just
    // one place.
    changed[at] = changed[at] == '0' ? '1' : '0';
    EXPECT_FALSE(studentCheck(changed));
}

TEST_F(ReleasePublishing, VerifyRefusesAnotherArchiveAndAnotherKey) {
    ASSERT_EQ(manifest().status, 0);
    testing::writeFile(dir / "other.zip", "another archive");
    // The manifest itself is untouched and its key is right; only the archive differs from the one
    // it describes.
    auto wrongZip = release({"verify", (dir / "version.json").string(), "--public-key", publicKey,
                             "--zip", (dir / "other.zip").string()});
    EXPECT_EQ(wrongZip.status, 1);
    // A second valid key pair shows that a well-formed key is not enough: it must be the one that
    // signed. The expected text says that the manifest's signature check failed.
    ASSERT_EQ(release({"keygen", (dir / "other-key").string()}).status, 0);
    auto wrongKey = release({"verify", (dir / "version.json").string(), "--public-key",
                             (dir / "other-key/release-public-key.txt").string()});
    EXPECT_EQ(wrongKey.status, 1);
    EXPECT_NE(wrongKey.errors.find("更新清单签名校验失败"), std::string::npos) << wrongKey.errors;
}

TEST_F(ReleasePublishing, RefusesWhatStudentsWouldRefuseAndMakesNoKey) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
    };
    const std::string key = (dir / "key").string();
    const std::string zip = (dir / "student.zip").string();
    const std::string url = "https://classroom.sonorvale.example/s.zip";
    // Status 2 means the command line itself is wrong: a missing or unknown option, an option
    // without its value, or an unknown command. Status 1 means the command was understood but its
    // contents or files were refused, such as version "3", a plain http address or a file that
    // does not exist.
    const Case cases[] = {
        {"bad version",
         {"manifest", "--key", key, "--zip", zip, "--version", "3", "--zip-url", url},
         1},
        {"http archive",
         {"manifest", "--key", key, "--zip", zip, "--version", "2.9.0", "--zip-url",
          "http://school.example/s.zip"},
         1},
        {"http page",
         {"manifest", "--key", key, "--zip", zip, "--version", "2.9.0", "--zip-url", url,
          "--download-url", "http://school.example/"},
         1},
        {"missing archive",
         {"manifest", "--key", key, "--zip", (dir / "none.zip").string(), "--version", "2.9.0",
          "--zip-url", url},
         1},
        {"missing key",
         {"manifest", "--key", (dir / "no-key").string(), "--zip", zip, "--version", "2.9.0",
          "--zip-url", url},
         1},
        {"no version", {"manifest", "--key", key, "--zip", zip, "--zip-url", url}, 2},
        {"unknown option", {"manifest", "--key", key, "--colour", "blue"}, 2},
        {"option without value", {"verify", "x.json", "--public-key"}, 2},
        {"unknown command", {"publish"}, 2},
        {"missing manifest",
         {"verify", (dir / "none.json").string(), "--public-key", publicKey},
         1},
    };
    // Besides the status, every failure must explain itself on the error stream.
    for (const Case& c : cases) {
        auto run = release(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.errors;
        EXPECT_FALSE(run.errors.empty()) << c.name;
    }
    // Creating a key here would sign a manifest that no student's key could verify.
    EXPECT_FALSE(fs::exists(dir / "no-key")) << "a missing key is never made by manifest";
    EXPECT_FALSE(fs::exists(dir / "version.json"));
}

}  // namespace
}  // namespace sonorvale
