// Updates as the controller handles them: parked while the screen shows and installed right
// after the presentation ends, the installer's refusals, and the menu's check against a
// release server on this machine.

#include <unistd.h>

#include "core/protocol/protocol_info.hpp"
#include "core/protocol/teacher_signing_key.hpp"
#include "core/support/crypto.hpp"
#include "tests/gui/app/app_fixture.hpp"
#include "tests/gui/app/silent_teacher.hpp"
#include "tests/support/background_process.hpp"

namespace sonorvale::student {
namespace {

namespace fs = std::filesystem;
using namespace ConnectionEvents;
using testing::waitLimitMs;

// Serves both as the name of the installed folder and as the top folder inside the test archives.
// The two have to agree, because a finished install job is expected to name workFolder / bundle as
// the new program.
const std::string bundle = "课堂同屏学生端.app";

// Gives each test a temporary folder of its own through TMPDIR, a pretend installed bundle and a
// release key. Tests call startApp() before anything else, then either feed events in with
// handle() or call the updater directly. What the program would have done to the real machine is
// read back from `record`.
class Updates : public testing::AppFixture {
  protected:
    // TMPDIR already points at `temporary` by now, but the folder itself is made here, before any
    // archive is written or unpacked in it.
    void SetUp() override {
        fs::create_directories(temporary);
        fs::create_directories(dir / "install" / bundle);
        record->runningBundle = dir / "install" / bundle;
        key = std::make_unique<TeacherKey::SigningKey>(
            TeacherKey::loadOrCreate(dir / "release.der").value());
    }
    // Only the public half of the key goes into the settings, so manifests signed with `key` match
    // what the program is told to accept. The tests that use the menu pass a manifest address on
    // their local server; the others keep the default.
    void startApp(const std::string& manifestUrl = "https://updates.sonorvale.example/m.json") {
        start(Json{{"DiscoveryPort", sonorvale::testing::freePort(true)},
                   {"UpdateManifestUrl", manifestUrl},
                   {"ReleasePublicKey", key->publicKeyBase64()}}
                  .dump());
        // The message indexes alerts[0], which is fine because the streamed part is evaluated only
        // on failure, when there is at least one alert. A failure returns from this helper alone
        // and leaves `connection` null.
        ASSERT_TRUE(record->alerts.empty()) << record->alerts[0].second;
        app->session().connect("127.0.0.1", teacher.port());
        connection = app->session().connection();
    }
    // Delivers the event as if it came from `connection`. The pointer is dereferenced, so
    // startApp() has to have succeeded first.
    void handle(Event event) { app->handle(std::move(event), *connection); }
    // Brings the screen up locked, which is the state in which a received update is parked instead
    // of installed.
    void present() {
        handle(Start{VideoStartInfo{.Codec = "h264", .Width = 1280, .Height = 720, .Fps = 30}});
        ASSERT_TRUE(screens->locked);
    }
    // An update archive in the temporary folder holding `entries` (see make_zip.py).
    fs::path archive(const std::string& name, std::vector<std::string> entries) {
        // Entries follow the script's own notation: a trailing slash makes a folder, and
        // "name=text" makes a file with that text.
        std::string command = "python3 " +
                              sonorvale::testing::shellQuoted(sonorvale::testing::sourceDir() /
                                                              "tests/unit/platform/make_zip.py") +
                              " " + sonorvale::testing::shellQuoted(temporary / name);
        // Entries are quoted one by one because they carry characters the shell would act on, such
        // as "#", "*" and line breaks.
        for (const auto& entry : entries) command += " " + sonorvale::testing::shellQuoted(entry);
        auto made = sonorvale::testing::runCommand(command);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return temporary / name;
    }
    // The smallest archive the installer takes: the bundle folder with the program file at
    // Contents/MacOS. The refusal cases below show that a bundle lacking that file is turned down
    // as incomplete.
    fs::path goodArchive(const std::string& name) {
        return archive(name,
                       {bundle + "/", bundle + "/Contents/MacOS/SonorvaleStudent=#!/bin/sh\n"});
    }
    // Carries no signature and no package address. That is enough for calls that bypass the check;
    // publish() adds the rest for tests that go through the server.
    UpdateManifest manifest(const std::string& version) const {
        UpdateManifest m;
        m.LatestVersion = version;
        m.PublishedAt = "2031-03-01";
        m.MacUrl = "https://classroom.sonorvale.example/download";
        m.Notes = "修复了若干问题";
        return m;
    }
    // In the temporary folder and in the program's private folder there.
    std::vector<std::string> unpackFolders() const {
        std::vector<std::string> names;
        for (auto entry = fs::recursive_directory_iterator(temporary);
             entry != fs::recursive_directory_iterator(); ++entry) {
            // Limits the search to two levels. Entries directly in the temporary folder have depth
            // 0 and are entered; those inside them have depth 1 and are looked at but not entered.
            // So tmp/a/sonorvale-mac-unpack-1 is found, while the contents of an unpacked bundle
            // are never walked.
            if (entry.depth() > 0) entry.disable_recursion_pending();
            if (entry->path().filename().string().starts_with("sonorvale-mac-unpack-")) {
                names.push_back(entry->path().filename().string());
            }
        }
        return names;
    }

    // Has to stay above `tmpdir`, whose initializer reads it; members are initialized in the order
    // they are declared.
    fs::path temporary = dir / "tmp";
    sonorvale::testing::ScopedEnv tmpdir{"TMPDIR", temporary.string()};
    std::unique_ptr<TeacherKey::SigningKey> key;
    testing::SilentTeacher teacher;
    // Must be fetched again after every reconnect, because handle() sends events under whatever
    // connection is stored here.
    std::shared_ptr<StudentConnection> connection;
};

// Two updates arrive during one presentation, the connection drops and comes back, and only the
// teacher's Stop sets off the install, with the newer archive.
TEST_F(Updates, AnUpdateDuringAPresentationWaitsForStopAndTheNewestWins) {
    startApp();
    present();
    const auto first = goodArchive("first.zip");
    const auto second = goodArchive("second.zip");
    // The screen is locked, so the update is only announced in the status line. `replacements`
    // stays empty until Stop.
    handle(UpdateReceived{manifest("2.9.1"), first});
    EXPECT_EQ(app->status().text(), "已就绪新版本 2.9.1，将在本轮演示结束后自动更新");
    handle(UpdateReceived{manifest("2.9.2"), second});
    EXPECT_EQ(app->status().text(), "已就绪新版本 2.9.2，将在本轮演示结束后自动更新");
    EXPECT_FALSE(fs::exists(first)) << "the replaced archive is not left behind";
    EXPECT_TRUE(record->replacements.empty());

    handle(Disconnected{"网络中断"});
    EXPECT_TRUE(app->updates().parked()) << "a lost connection installs nothing";
    // A second session and a second presentation show that the parked update outlives the
    // connection it came over.
    app->session().connect("127.0.0.1", teacher.port());
    connection = app->session().connection();
    present();
    EXPECT_TRUE(record->replacements.empty());

    handle(Stop{});
    EXPECT_FALSE(app->updates().parked());
    ASSERT_EQ(record->replacements.size(), 1u);
    // The fake only records the job, so nothing on disk is swapped and the paths can be compared
    // afterwards.
    const auto& job = record->replacements[0];
    EXPECT_EQ(job.app, dir / "install" / bundle);
    EXPECT_EQ(job.archive, second);
    // The program runs inside the test process, so the process to wait for is this one. The bundle
    // may be exchanged only once that process has gone.
    EXPECT_EQ(job.waitFor, ::getpid());
    EXPECT_EQ(job.newApp, job.workFolder / bundle);
    // The new program has to be unpacked already when the job is handed over, because the program
    // quits right after.
    EXPECT_TRUE(fs::is_regular_file(job.newApp / "Contents/MacOS/SonorvaleStudent"));
    EXPECT_EQ(record->exitStatus, 0) << "the program quits so the script can proceed";
}

TEST_F(Updates, InstallingIsRefusedWithoutSideEffects) {
    // One reason to refuse, with the status line it leads to. `shellRefusal` is the error the fake
    // gives when asked to start the replacement, and it reappears at the end of the status text.
    struct Case {
        const char* name;
        std::vector<std::string> entries;  // empty: not a zip at all
        bool fromBundle;
        std::optional<std::string> shellRefusal;
        std::string status;
        bool archiveKept;
    };
    // The oversized case declares 3221225472 bytes, which is 3 × 1024³ and so above the 2 GiB
    // limit. It is also the one case whose archive is deleted; after the other refusals the file
    // stays where it was.
    const Case cases[] = {
        {"not from an install",
         {bundle + "/"},
         false,
         std::nullopt,
         "当前为命令行运行模式，跳过 .app 自动替换",
         true},
        {"no program inside",
         {bundle + "/", bundle + "/Contents/Info=x"},
         true,
         std::nullopt,
         "更新包不完整，已取消更新",
         true},
        {"entry leading out",
         {bundle + "/", "../outside=x"},
         true,
         std::nullopt,
         "更新包不完整，已取消更新",
         true},
        {"not an archive", {}, true, std::nullopt, "解压更新包失败，已取消更新", true},
        {"unpacking to more than 2 GiB",
         {bundle + "/", bundle + "/Contents/MacOS/SonorvaleStudent*1000@3221225472"},
         true,
         std::nullopt,
         "更新包过大（解压后超过 2 GB 或 20000 个文件），已取消更新",
         false},
        {"shell cannot start",
         {bundle + "/", bundle + "/Contents/MacOS/SonorvaleStudent=#!/bin/sh\n"},
         true,
         "权限不足",
         "无法启动更新程序：权限不足",
         true},
    };
    // One running program serves all cases, so a replacement or an exit caused by one case would
    // also show up in the checks of those after it.
    startApp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No bundle stands for a program started from the command line, where there is no .app to
        // replace.
        record->runningBundle =
            c.fromBundle ? std::optional<fs::path>(dir / "install" / bundle) : std::nullopt;
        record->replacementRefusal = c.shellRefusal;
        fs::path zip = temporary / "update.zip";
        if (c.entries.empty()) {
            // Plain text under a .zip name, so that unpacking itself fails rather than the look at
            // the contents.
            sonorvale::testing::writeFile(zip, "no zip");
        } else {
            zip = archive("update.zip", c.entries);
        }
        // Calls the installer directly, with no presentation running, so the result is there as
        // soon as the call returns.
        app->updates().install(manifest("2.9.1"), zip);
        EXPECT_EQ(app->status().text(), c.status);
        EXPECT_EQ(fs::exists(zip), c.archiveKept);
        EXPECT_TRUE(unpackFolders().empty()) << "no working folder is left";
        // This is where "../outside" would land if it were followed from a working folder directly
        // inside the temporary folder.
        EXPECT_FALSE(fs::exists(temporary / "outside"));
        EXPECT_FALSE(record->exitStatus);
        EXPECT_TRUE(record->replacements.empty());
    }
}

TEST_F(Updates, AnInstallFolderTheStudentCannotWriteAsksForTheAdministrator) {
    // Permission bits do not hold root back, so the refusal could not be provoked.
    if (::geteuid() == 0) GTEST_SKIP() << "every folder is writable for root";
    startApp();
    // Read and execute without write: the bundle can still be found and entered, but nothing in
    // its parent folder can be renamed or added.
    fs::permissions(dir / "install", fs::perms::owner_read | fs::perms::owner_exec);
    app->updates().install(manifest("2.9.1"), goodArchive("update.zip"));
    // Restored before the first assertion, so that a failing ASSERT cannot leave behind a folder
    // whose contents cannot be removed.
    fs::permissions(dir / "install", fs::perms::owner_all);
    EXPECT_EQ(app->status().text(), "应用目录需要管理员权限更新，请在官网下载覆盖安装");
    ASSERT_EQ(record->alerts.size(), 1u);
    EXPECT_EQ(record->alerts[0].first, "需要管理员权限更新");
    EXPECT_TRUE(record->alerts[0].second.contains((dir / "install").string()));
}

// The menu's check against a release server on 127.0.0.1.
class UpdateCheck : public Updates {
  protected:
    void SetUp() override {
        // Has to come first, since it makes the temporary folder and the key that publish() uses.
        Updates::SetUp();
        fs::create_directories(served);
        server = std::make_unique<sonorvale::testing::BackgroundProcess>(
            "/usr/bin/python3",
            std::vector<std::string>{
                (sonorvale::testing::sourceDir() / "tests/integration/update/update_server.py")
                    .string(),
                served.string()});
        // The server reports its port in this line, so waiting for it gives the address and also
        // holds the test back until the server is up.
        auto line = server->waitForLine("listening ");
        ASSERT_TRUE(line) << server->output();
        base = "http://127.0.0.1:" + line->substr(line->find(' ') + 1);
    }
    // Both signatures are computed from `m` as it stands at that moment, so every other field has
    // to be filled in before the sign() calls. Without a package the manifest gets only the plain
    // signature and leads to the download page.
    void publish(const std::string& version, bool withPackage) {
        auto m = manifest(version);
        if (withPackage) {
            auto zip = goodArchive("published.zip");
            // Both folders lie under the test's own folder, so a rename is enough, and no archive
            // stays behind in the temporary folder.
            fs::rename(zip, served / "package.zip");
            m.MacStudentZipUrl = base + "/package.zip";
            m.MacStudentZipSha256 =
                Crypto::sha256Hex(asBytes(sonorvale::testing::readFile(served / "package.zip")));
            m.SignatureV2 = key->sign(m.signedPayloadV2());
        }
        m.Signature = key->sign(m.signedPayload());
        sonorvale::testing::writeFile(served / "manifest.json", m.toJson().dump());
    }
    // A view, not a copy, so the text has to outlive it. In publish() the string from readFile()
    // lives until the end of the full expression, which includes the hashing.
    static ByteView asBytes(const std::string& text) {
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }
    // Chooses "检查版本更新…" in the menu and waits for what it leads to.
    void checkAndWait() {
        // A check can end in an alert, an opened browser page or a replacement, so growth in the
        // sum of the three ends the wait whichever comes. A question counts too, as its text is
        // recorded among the alerts. Work that follows the first outcome needs a wait of its own.
        const auto before = record->alerts.size() + record->defaultBrowserOpened.size() +
                            record->replacements.size();
        ASSERT_EQ(app->statusMenu().menu().lines().update->text(), QStringLiteral("检查版本更新…"));
        app->statusMenu().menu().lines().update->trigger();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return record->alerts.size() + record->defaultBrowserOpened.size() +
                           record->replacements.size() >
                       before;
            },
            waitLimitMs));
    }

    fs::path served = dir / "served";
    std::unique_ptr<sonorvale::testing::BackgroundProcess> server;
    std::string base;
};

// A signed package is on offer as well, so it is the equal version number alone that stops the
// update.
TEST_F(UpdateCheck, TheRunningVersionIsUpToDate) {
    publish(std::string(ProtocolInfo::appVersion), true);
    startApp(base + "/manifest.json");
    checkAndWait();
    ASSERT_EQ(record->alerts.size(), 1u);
    EXPECT_EQ(record->alerts[0].first, "当前已是最新版本");
    EXPECT_EQ(record->informationAlerts, std::vector<std::string>{"当前已是最新版本"})
        << "news, not a warning";
    EXPECT_EQ(record->alerts[0].second,
              "学生端版本 " + std::string(ProtocolInfo::appVersion) + " 已是最新。");
}

TEST_F(UpdateCheck, ANewerPackageIsDownloadedVerifiedAndInstalled) {
    publish("99.0.0", true);
    startApp(base + "/manifest.json");
    // Index of the button to press, here the first, "立即更新". It has to be set beforehand because
    // the question is answered while checkAndWait() is still running.
    record->answers = {0};
    checkAndWait();
    ASSERT_EQ(record->questions.size(), 1u);
    EXPECT_EQ(record->questions[0].first, "发现新版本 99.0.0");
    EXPECT_EQ(record->questions[0].second,
              (std::vector<std::string>{"立即更新", "打开官网下载页", "稍后"}));
    EXPECT_EQ(record->alerts[0].second,
              "修复了若干问题\n\n是否立即下载并更新本机学生端（已通过澄岚官方发布签名校验）？");
    // checkAndWait() returned at the question, so the download and the unpacking still have to
    // finish. A second alert, if there is one, would say why they did not, and is added to the
    // message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !record->replacements.empty(); }, waitLimitMs))
        << app->status().text() << (record->alerts.size() > 1 ? record->alerts.back().second : "");
    // In the program's private folder (0700, made by mkdtemp) in the temporary folder.
    const auto& archive = record->replacements[0].archive;
    EXPECT_EQ(archive.filename(), "Sonorvale-Student-Update-99.0.0.zip");
    EXPECT_EQ(archive.parent_path().parent_path(), temporary);
    EXPECT_TRUE(archive.parent_path().filename().string().starts_with("sonorvale-student-"));
    EXPECT_EQ(fs::status(archive.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(app->status().text().starts_with("正在下载更新 99.0.0…")) << app->status().text();
    EXPECT_EQ(record->exitStatus, 0);
}

// With no package to install there is nothing to ask, so the manifest's MacUrl is opened without a
// question.
TEST_F(UpdateCheck, WithoutASignedPackageTheDownloadPageOpensAtOnce) {
    publish("99.0.0", false);
    startApp(base + "/manifest.json");
    checkAndWait();
    EXPECT_TRUE(record->questions.empty());
    EXPECT_EQ(record->defaultBrowserOpened,
              std::vector<std::string>{"https://classroom.sonorvale.example/download"});
}

// Nothing is published here; the address makes the server answer with status 404, and the number
// has to reach the alert text.
TEST_F(UpdateCheck, AFailedCheckShowsTheReason) {
    startApp(base + "/status/404");
    checkAndWait();
    ASSERT_EQ(record->alerts.size(), 1u);
    EXPECT_EQ(record->alerts[0].first, "检查更新失败");
    EXPECT_EQ(record->alerts[0].second, "获取更新清单失败（HTTP 404）。");
}

}  // namespace
}  // namespace sonorvale::student
