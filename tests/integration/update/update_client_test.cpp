// The update check and package download against release servers on this machine: plain http
// on 127.0.0.1 for the rules and failures, and openssl s_server for https with a test
// authority (trusted when given to the client, refused otherwise).

#include "core/update/update_client.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "core/protocol/teacher_signing_key.hpp"
#include "core/support/crypto.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/manual_main_queue.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using sonorvale::testing::BackgroundProcess;
using sonorvale::testing::readFile;
using sonorvale::testing::writeFile;

// Digits and punctuation pass through unchanged, so a hex digest such as "ab12" becomes "AB12".
// The cast to unsigned char is needed because std::toupper is undefined for negative char values.
std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Every test gets its own folder, signing key, server process and signed manifest. check and
// download turn the client's callback interface into plain calls by pumping the shared queue until
// an answer arrives, so a test reads top to bottom.
class UpdateTransfers : public ::testing::Test {
  protected:
    // The order matters: the folders must exist before files are written into them, and the
    // manifest comes last because it contains the package address, whose port is known only once
    // the server has announced it.
    UpdateTransfers() {
        std::filesystem::create_directories(served);
        std::filesystem::create_directories(downloads);
        key = std::make_unique<TeacherKey::SigningKey>(
            TeacherKey::loadOrCreate(dir / "release.der").value());
        writeFile(served / "package.zip", package);
        server = std::make_unique<BackgroundProcess>(
            "/usr/bin/python3",
            std::vector<std::string>{
                (sonorvale::testing::sourceDir() / "tests/integration/update/update_server.py")
                    .string(),
                served.string()});
        auto line = server->waitForLine("listening ");
        // A constructor cannot use ASSERT macros, so a server that never reports its port ends the
        // test by exception, with the server's output in the message.
        if (!line) throw std::runtime_error("no release server: " + server->output());
        base = "http://127.0.0.1:" + line->substr(line->find(' ') + 1);
        writeFile(served / "manifest.json", manifestFor("9.9.0", base + "/package.zip"));
    }

    // The digest comes from the package string in memory, not from the served file, so a test can
    // alter the file and leave the manifest describing the original.
    std::string manifestFor(const std::string& version, const std::string& packageUrl) const {
        UpdateManifest manifest;
        manifest.LatestVersion = version;
        manifest.PublishedAt = "2031-03-01";
        manifest.MacUrl = "https://classroom.sonorvale.example/download";
        manifest.Notes = "测试版本";
        manifest.MacStudentZipUrl = packageUrl;
        manifest.MacStudentZipSha256 = Crypto::sha256Hex(asBytes(package));
        // Both payloads are built from the manifest as it stands here, so set any new field above
        // this line.
        manifest.Signature = key->sign(manifest.signedPayload());
        manifest.SignatureV2 = key->sign(manifest.signedPayloadV2());
        return manifest.toJson().dump();
    }
    // Built from the string's own pointer and length: keep the string alive for as long as the
    // view is used.
    static ByteView asBytes(const std::string& text) {
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }

    Expected<UpdateCheckResult> check(UpdateClient& client, const std::string& url) {
        std::optional<Expected<UpdateCheckResult>> result;
        // 2.9.0 stands for the installed version; it is below the 9.9.0 the manifests announce,
        // which is why the tests expect hasUpdate.
        client.check(url, key->publicKeyBase64(), "2.9.0", "macos",
                     [&](Expected<UpdateCheckResult> r) { result = std::move(r); });
        // EXPECT rather than ASSERT, because this function returns a value. After 30 seconds
        // without an answer the failure is recorded and the caller gets the "no result" error
        // instead of an empty optional.
        EXPECT_TRUE(queue->pumpUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        return result.value_or(userError("no result"));
    }
    Expected<std::filesystem::path> download(UpdateClient& client, const std::string& url,
                                             const std::string& digest) {
        std::optional<Expected<std::filesystem::path>> result;
        // The target name is the same for every call, so a file kept by one download must be
        // removed before a test can show that the next one left nothing.
        client.downloadVerified(
            url, digest, downloads / "Sonorvale-Student-Update-9.9.0.zip",
            [&](int percent) { progress.push_back(percent); },
            [&](Expected<std::filesystem::path> r) { result = std::move(r); });
        EXPECT_TRUE(queue->pumpUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        return result.value_or(userError("no result"));
    }
    std::vector<std::string> downloadedFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(downloads)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Declared first because served and downloads are initialised from it, and so destroyed last,
    // after the server process that works in it.
    sonorvale::testing::TempDir dir;
    std::filesystem::path served = dir / "served";
    std::filesystem::path downloads = dir / "downloads";
    // 300,007 bytes: 300,000 times 'p' and a seven-character ending that differs from the rest.
    std::string package = std::string(300000, 'p') + "the end";
    std::unique_ptr<TeacherKey::SigningKey> key;
    std::unique_ptr<BackgroundProcess> server;
    std::string base;
    std::shared_ptr<sonorvale::testing::ManualMainQueue> queue =
        std::make_shared<sonorvale::testing::ManualMainQueue>();
    std::vector<int> progress;
};

TEST_F(UpdateTransfers, ManifestAddressRuleStatusAndLimit) {
    struct Case {
        std::string url;
        std::optional<std::string> error;  // none: a verified newer manifest
    };
    // rfind, because the first colon in base belongs to "http:".
    const std::string port = base.substr(base.rfind(':') + 1);
    const Case cases[] = {
        {" \n" + base + "/manifest.json \r\n", std::nullopt},
        {"http://LOCALHOST:" + port + "/manifest.json", std::nullopt},
        {"http://school.example/manifest.json", "更新清单地址必须使用 https。"},
        {"http://127.0.0.2:" + port + "/manifest.json", "更新清单地址必须使用 https。"},
        {"ftp://127.0.0.1/manifest.json", "更新清单地址必须使用 https。"},
        {"127.0.0.1/manifest.json", "更新清单地址格式无效。"},
        {"", "更新清单地址格式无效。"},
        {base + "/status/404", "获取更新清单失败（HTTP 404）。"},
        {base + "/status/503", "获取更新清单失败（HTTP 503）。"},
        {base + "/endless", "更新清单体积超出限制。"},
    };
    // One client serves all the rows, so a failed check must leave it able to run the next.
    UpdateClient client(queue);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto result = check(client, c.url);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, *c.error);
        } else {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_TRUE(result->hasUpdate);
            EXPECT_EQ(result->latestVersion, "9.9.0");
        }
    }
    const std::string agents = readFile(served / "agents.txt");
    // The newline makes the whole first line match, not just its beginning.
    EXPECT_TRUE(agents.starts_with(std::string(UpdateClient::userAgent) + "\n")) << agents;
}

TEST_F(UpdateTransfers, PackageIsKeptOnlyWhenItsDigestMatches) {
    UpdateClient client(queue);
    const std::string digest = Crypto::sha256Hex(asBytes(package));

    // Upper case and surrounding whitespace in the expected digest must not cause a mismatch.
    auto kept = download(client, base + "/package.zip", "  " + upper(digest) + "\n");
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(*kept, downloads / "Sonorvale-Student-Update-9.9.0.zip");
    EXPECT_EQ(readFile(*kept), package);
    EXPECT_EQ(downloadedFiles().size(), 1u) << "no partial file is left beside it";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // Sorted allows repeated values, so the same percentage may be reported twice.
    EXPECT_TRUE(std::ranges::is_sorted(progress));

    // Removed first, so that the empty folder checked below proves the rejected package was not
    // kept.
    std::filesystem::remove(*kept);
    // Only the last byte changes, "the end" to "the en!", and the length stays the same, so the
    // digest alone can tell the two apart.
    writeFile(served / "package.zip", package.substr(0, package.size() - 1) + "!");
    auto changed = download(client, base + "/package.zip", digest);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message, "更新包 SHA-256 校验不一致，已丢弃。");
    EXPECT_TRUE(downloadedFiles().empty());

    struct Case {
        std::string url;
        std::string error;
    };
    // The digest passed with these is the right one for the original package, so each refusal
    // comes from the address, the status or the size.
    const Case refused[] = {
        {"http://10.0.0.1/package.zip", "更新包必须通过 https 下载。"},
        {"package.zip", "更新包下载地址无效。"},
        {base + "/status/500", "下载更新包失败（HTTP 500）。"},
        {base + "/missing.zip", "下载更新包失败（HTTP 404）。"},
        {base + "/huge", "更新包超过 512 MB，已取消下载。"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.url);
        auto result = download(client, c.url, digest);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
        EXPECT_TRUE(downloadedFiles().empty());
    }
}

TEST_F(UpdateTransfers, HttpsNeedsACertificateFromATrustedAuthority) {
    // ASSERT_EQ needs a function returning void, and on failure it leaves this lambda, not the
    // test.
    auto run = [&](const std::string& command) {
        auto result = sonorvale::testing::runCommand(command);
        ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    };
    const auto tls = dir / "tls";
    std::filesystem::create_directories(tls);
    const std::string t = sonorvale::testing::shellQuoted(tls);
    // Makes a self-signed authority, then a server key and request, then signs the request with
    // that authority. The subjectAltName entry is needed because the clients connect to an IP
    // address, which is matched against that extension.
    run("cd " + t +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key "
        "-out ca.pem -days 2 -subj /CN=Sonorvale-Test-CA 2>&1"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key "
        "-out server.csr -subj /CN=127.0.0.1 2>&1"
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-extfile san.ext -days 2 -out server.pem 2>&1");
    // Chosen before the server starts, because the manifest written next must already contain it.
    const auto port = sonorvale::testing::freePort(false);
    writeFile(served / "manifest.json",
              manifestFor("9.9.0", "https://127.0.0.1:" + std::to_string(port) + "/package.zip"));
    // With -WWW openssl serves files relative to its working folder, hence the cd. exec replaces
    // the shell, so the process held here is openssl itself.
    BackgroundProcess https(
        "/bin/sh", {"-c", "cd " + sonorvale::testing::shellQuoted(served) +
                              " && exec openssl s_server -quiet -WWW -accept " +
                              std::to_string(port) + " -cert " + (tls / "server.pem").string() +
                              " -key " + (tls / "server.key").string()});
    ASSERT_TRUE(https.waitUntilListening(port)) << https.output();
    const std::string address = "https://127.0.0.1:" + std::to_string(port);

    UpdateClient trusting(queue, tls / "ca.pem");
    auto result = check(trusting, address + "/manifest.json");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(result->hasUpdate);
    // Address and digest come from the manifest just verified, so this covers the whole path from
    // check to saved package.
    auto kept = download(trusting, *result->manifest.MacStudentZipUrl,
                         *result->manifest.MacStudentZipSha256);
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(readFile(*kept), package);

    // Same server and manifest as above; only the authority file is left out, so the certificate
    // is what decides.
    UpdateClient systemStore(queue);
    auto refused = check(systemStore, address + "/manifest.json");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "获取更新清单失败：安全连接失败（服务器证书无效或不受信任）。");
}

TEST_F(UpdateTransfers, AServerThatCannotBeReachedIsNamedInChinese) {
    // Nothing listens on this port, so the connection is refused at once instead of timing out.
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(sonorvale::testing::freePort(false));
    UpdateClient client(queue);
    auto checked = check(client, closed + "/manifest.json");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "获取更新清单失败：连接被拒绝。");
    // The digest is a dummy: the connection fails before there is anything to compare.
    auto downloaded = download(client, closed + "/package.zip", "00");
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().message, "下载更新包失败：连接被拒绝。");
    // The .invalid domain is reserved and never resolves, so this needs no outside server.
    auto unknown = check(client, "https://update.invalid/manifest.json");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "获取更新清单失败：无法解析服务器地址。");
}

TEST_F(UpdateTransfers, AClientGoneBeforeItsTransferEndsDeliversNothing) {
    bool delivered = false;
    {
        // The inner block destroys the client with its transfer unanswered, while delivered
        // outlives it. The queue is pumped only afterwards, so a callback still waiting there
        // would run and set the flag.
        UpdateClient client(queue);
        client.check(base + "/endless", key->publicKeyBase64(), "2.9.0", "macos",
                     [&](Expected<UpdateCheckResult>) { delivered = true; });
    }
    queue->pump();
    EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace sonorvale
