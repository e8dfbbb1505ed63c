/*
 * Tests how the transport's TLS identity is created, stored, reused, renewed and replaced, using
 * the openssl command line as an independent reader and writer of the identity file. The fixture
 * gives each test a fresh home folder, a private temporary folder and an unset passphrase
 * variable, so no test sees another's files or the caller's settings. Most tests load or create
 * the identity and then compare the returned fingerprint with the one openssl computes from the
 * file. Where openssl's own behaviour matters, a shell script or a missing path takes its place
 * through the options.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/net/transport_tls.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using testing::runCommand;
using testing::ScopedEnv;
using testing::TempDir;

// Every identity test runs with its own temporary directory, so leftover scratch folders are
// visible, and with the default passphrase setting.
class TransportIdentityTest : public ::testing::Test {
  protected:
    std::filesystem::path identityFile() const { return home / "transport-identity.p12"; }

    std::vector<std::string> scratchLeftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // The fingerprint of the certificate inside the identity file, read by the openssl CLI.
    std::string fileFingerprint(const std::string& passphrase) const {
        // Hashes the DER form of the certificate, which is the value certSha256 is expected to
        // hold; cut drops the file name column that sha256sum adds.
        auto result = runCommand("openssl pkcs12 -in " + identityFile().string() +
                                 " -nokeys -passin pass:" + passphrase +
                                 " | openssl x509 -outform DER | sha256sum | cut -d' ' -f1");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output.substr(0, result.output.find('\n'));
    }

    // An identity file made by the openssl CLI whose certificate is valid for `days` days.
    std::string storeCliIdentity(int days) const {
        std::filesystem::create_directories(home);
        auto key = (temporary / "made.key").string();
        auto cert = (temporary / "made.pem").string();
        // The key and certificate are removed again once packed, because they are made in the same
        // temporary folder that scratchLeftovers lists.
        auto made = runCommand(
            "(openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + key +
            " -out " + cert + " -days " + std::to_string(days) + " -subj /CN=made && " +
            "openssl pkcs12 -export -inkey " + key + " -in " + cert + " -out " +
            identityFile().string() + " -passout pass:" +
            std::string(TransportTls::defaultPassphrase) + " && rm " + key + " " + cert + ")");
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return fileFingerprint(std::string(TransportTls::defaultPassphrase));
    }

    std::filesystem::path writeScript(const std::string& name, const std::string& body) const {
        auto path = scripts / name;
        testing::writeFile(path, "#!/bin/sh\n" + body);
        // Owner execute permission is needed because the script is started as a program in place
        // of openssl.
        std::filesystem::permissions(path, std::filesystem::perms(0700));
        return path;
    }

    TempDir temporary;
    TempDir scripts;
    TempDir base;
    // Must come after the folder it names, since members are initialised in declaration order.
    // Destruction runs in reverse, so the variable is restored before the folder goes away.
    ScopedEnv tmpdir{"TMPDIR", temporary.path().string()};
    // Having no value here keeps a passphrase from the caller's environment out of the tests; a
    // test that needs one sets it with a ScopedEnv of its own.
    ScopedEnv passphrase{std::string(TransportTls::passphraseVariable), std::nullopt};
    // Neither of the two levels exists at first, so creating an identity also has to create the
    // parent folders.
    std::filesystem::path home = base / "nested/Sonorvale";
};

TEST_F(TransportIdentityTest, CreatesAPrivateSelfSignedIdentityAndReusesIt) {
    auto created = TransportTls::loadOrCreateIdentity(home);
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_EQ(created->certSha256, fileFingerprint(std::string(TransportTls::defaultPassphrase)));
    EXPECT_TRUE(scratchLeftovers().empty());

    struct stat info {};
    ASSERT_EQ(::stat(identityFile().c_str(), &info), 0);
    // The mask strips the file type bits and leaves the permissions: only the owner may read and
    // write the file, which holds the private key.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::string open = "openssl pkcs12 -in " + identityFile().string() +
                       " -nokeys -passin pass:" + std::string(TransportTls::defaultPassphrase);
    auto bag = runCommand(open);
    // The friendly name is an attribute of the archive entry, not of the certificate, so it is
    // looked for in the pkcs12 output before x509 is added to the pipe.
    EXPECT_NE(bag.output.find("friendlyName: Sonorvale Transport TLS"), std::string::npos)
        << bag.output;
    auto details = runCommand(open + " | openssl x509 -noout -subject -ext extendedKeyUsage");
    EXPECT_NE(details.output.find("subject=CN = Sonorvale Transport TLS, O = Tolma Sonorvale"),
              std::string::npos)
        << details.output;
    EXPECT_NE(details.output.find("TLS Web Server Authentication"), std::string::npos);
    ASSERT_TRUE(created->identity.secondsUntilExpiry());
    // One year is 31,536,000 seconds; the 60 seconds of tolerance cover the time between creating
    // the certificate and asking.
    EXPECT_NEAR(static_cast<double>(*created->identity.secondsUntilExpiry()), 365 * 86400.0, 60);

    // Reuse does not run openssl at all.
    auto reused = TransportTls::loadOrCreateIdentity(home, {.openssl = "/nonexistent/openssl"});
    ASSERT_TRUE(reused) << reused.error().message;
    EXPECT_EQ(reused->certSha256, created->certSha256);
}

TEST_F(TransportIdentityTest, RenewsOnlyWhenFewerThanSevenDaysRemain) {
    struct Case {
        int days;
        bool renewed;
    };
    // 6 and 8 days lie on either side of the limit of seven. The second round overwrites the
    // identity that the first one left behind.
    for (Case c : {Case{6, true}, Case{8, false}}) {
        SCOPED_TRACE(std::to_string(c.days) + " days left");
        auto stored = storeCliIdentity(c.days);
        auto loaded = TransportTls::loadOrCreateIdentity(home);
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->certSha256 != stored, c.renewed);
        // Holds in both cases: a renewed identity must also have been written to the file, not
        // just returned.
        EXPECT_EQ(loaded->certSha256,
                  fileFingerprint(std::string(TransportTls::defaultPassphrase)));
    }
}

TEST_F(TransportIdentityTest, ReplacesDamagedOrForeignFiles) {
    std::filesystem::create_directories(home);
    testing::writeFile(identityFile(), "not a PKCS #12 archive");
    auto replaced = TransportTls::loadOrCreateIdentity(home);
    ASSERT_TRUE(replaced) << replaced.error().message;

    // The file just written was protected with the default passphrase, so under this one it can no
    // longer be opened and counts as foreign.
    ScopedEnv other(std::string(TransportTls::passphraseVariable), "another-room");
    auto foreign = TransportTls::loadOrCreateIdentity(home);
    ASSERT_TRUE(foreign) << foreign.error().message;
    EXPECT_NE(foreign->certSha256, replaced->certSha256);
    EXPECT_EQ(fileFingerprint("another-room"), foreign->certSha256);
}

TEST_F(TransportIdentityTest, KeepsThePassphraseOffTheCommandLine) {
    ScopedEnv secret(std::string(TransportTls::passphraseVariable), "room-secret-42");
    auto log = scripts / "arguments.log";
    // Appends its arguments to the log and then becomes the real openssl with the same arguments,
    // so creation succeeds while the command lines are recorded.
    auto recorder = writeScript(
        "openssl", "echo \"$@\" >> " + log.string() + "\nexec /usr/bin/openssl \"$@\"\n");
    auto created = TransportTls::loadOrCreateIdentity(home, {.openssl = recorder});
    ASSERT_TRUE(created) << created.error().message;
    auto arguments = testing::readFile(log);
    EXPECT_EQ(arguments.find("room-secret-42"), std::string::npos) << arguments;
    // Shows that the log did catch the export command, without which the check above would pass on
    // an empty log, and that the passphrase is passed by the name of an environment variable.
    EXPECT_NE(arguments.find("-passout env:"), std::string::npos) << arguments;
    EXPECT_EQ(fileFingerprint("room-secret-42"), created->certSha256);
}

TEST_F(TransportIdentityTest, ReportsOpensslFailuresAndNeverLeavesTheScratchFolder) {
    // The shell's printf turns \377 into the byte 0xFF, which is not valid UTF-8. The expected
    // message has U+FFFD in its place and is cut to 200 characters: 1 + 3 + 196, out of the 304
    // printed.
    std::string longError = "\\377bad" + std::string(300, 'x');
    struct Case {
        const char* name;
        std::filesystem::path program;
        std::string expected;
    };
    // The three cases fail at different steps: the program cannot be started, it exits with an
    // error, or it reports success without writing anything, which shows only when the result is
    // read. The expected text is split after \xBD because a hex escape would otherwise take in the
    // letters of "bad".
    std::vector<Case> cases{
        {"missing", scripts / "absent-openssl", (scripts / "absent-openssl").string() + ": "},
        {"failing", writeScript("failing", "printf '" + longError + "' >&2\nexit 3\n"),
         "生成传输层 TLS 证书失败：\xEF\xBF\xBD"
         "bad" +
             std::string(196, 'x')},
        {"silent", writeScript("silent", "exit 0\n"), "传输层 TLS 证书生成后无法读取。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = TransportTls::loadOrCreateIdentity(home, {.openssl = c.program});
        ASSERT_FALSE(result);
        // The rest of this message is the system's own error text, so only its start and a telling
        // part of it are compared.
        if (std::string(c.name) == "missing") {
            EXPECT_TRUE(result.error().message.starts_with(c.expected)) << result.error().message;
            EXPECT_NE(result.error().message.find("No such file"), std::string::npos);
        } else {
            EXPECT_EQ(result.error().message, c.expected);
        }
        // The helper scripts live in another folder, so an entry here could only be scratch data
        // that outlived the failed attempt.
        EXPECT_TRUE(scratchLeftovers().empty());
    }
}

TEST_F(TransportIdentityTest, IdentityWithoutCertificateHasNoFingerprint) {
    // A default-constructed identity holds no certificate; both functions have to report that as
    // an error value, each with its own message.
    EXPECT_EQ(TransportTls::certSha256Hex(TransportIdentity{}).error().message,
              "无法读取传输层 TLS 证书。");
    EXPECT_EQ(TransportTls::serverParameters(TransportIdentity{}).error().message,
              "无法初始化传输层 TLS 身份。");
}

}  // namespace
}  // namespace sonorvale
