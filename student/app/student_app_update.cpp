// The controller's side of software updates: the menu's update check and download, and
// installing a verified archive (parked while a presentation is on screen).

#include <unistd.h>

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <cctype>

#include "core/protocol/protocol_info.hpp"
#include "core/support/user_dirs.hpp"
#include "student/app/archive_unpacker.hpp"
#include "student/app/student_app.hpp"
#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// An empty string counts as missing, just like an absent field.
bool present(const std::optional<std::string>& field) {
    return field && !field->empty();
}

// The version as part of a file name: anything but letters, digits, dots and dashes
// becomes "_", so no version text can name another folder.
std::string fileNamePart(const std::string& version) {
    std::string part = version;
    for (auto& c : part) {
        // The cast matters: isalnum() is undefined for negative values, which bytes of non-ASCII
        // text have where char is signed. For example, "2.1/beta" becomes "2.1_beta".
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    }
    // Keeps the part from being empty or starting with a dot: "" becomes "_" and ".." becomes
    // "_..".
    if (part.empty() || part.front() == '.') part.insert(part.begin(), '_');
    return part;
}

}  // namespace

// Created on first use and kept for later checks and downloads.
UpdateClient& StudentApp::updateClient() {
    if (!updateClient_) updateClient_ = std::make_unique<UpdateClient>(platform_.mainQueue);
    return *updateClient_;
}

void StudentApp::checkUpdateAction() {
    qCInfo(lcUpdate).noquote() << "checking for updates at" << qs(config_.UpdateManifestUrl);
    updateClient().check(config_.UpdateManifestUrl, config_.ReleasePublicKey,
                         std::string(ProtocolInfo::appVersion), "macos",
                         [self = QPointer<StudentApp>(this)](Expected<UpdateCheckResult> result) {
                             if (self) self->onUpdateChecked(std::move(result));
                         });
}

// Ends in one of four ways: an error dialog, a note that the version is current, the download page
// in the browser, or a question to the user. Only the first answer to that question starts a
// download.
void StudentApp::onUpdateChecked(Expected<UpdateCheckResult> result) {
    if (!result) {
        qCWarning(lcUpdate).noquote() << "update check failed:" << qs(result.error().message);
        platform_.alerts->showModal("检查更新失败", result.error().message);
        return;
    }
    if (!result->hasUpdate) {
        platform_.alerts->showInformation("当前已是最新版本",
                                          "学生端版本 " + result->currentVersion + " 已是最新。");
        return;
    }
    const auto& manifest = result->manifest;
    const QUrl downloadPage(qs(result->downloadUrl), QUrl::StrictMode);
    // Without the second signature, the archive's URL or its hash, the update cannot be installed
    // from here, so the user is sent to the download page. This check is also what lets
    // downloadUpdate() dereference the two optionals.
    if (!present(manifest.SignatureV2) || !present(manifest.MacStudentZipUrl) ||
        !present(manifest.MacStudentZipSha256)) {
        // The scheme is tested as well because a relative text such as "download/page" is a valid
        // QUrl but nothing a browser could open.
        if (downloadPage.isValid() && !downloadPage.scheme().isEmpty()) {
            platform_.browser->openWithDefault(downloadPage);
        }
        return;
    }
    auto choice = platform_.alerts->ask(
        "发现新版本 " + result->latestVersion,
        result->notes + "\n\n是否立即下载并更新本机学生端（已通过澄岚官方发布签名校验）？",
        {"立即更新", "打开官网下载页", "稍后"});
    // The answer is the position in the button list above, so reordering the buttons means
    // changing these numbers. Anything but 0 and 1 leaves things as they are.
    if (choice == 0) {
        downloadUpdate(*result);
    } else if (choice == 1 && downloadPage.isValid() && !downloadPage.scheme().isEmpty()) {
        platform_.browser->openWithDefault(downloadPage);
    }
}

// Requires the archive's URL and hash to be present in the manifest; onUpdateChecked() checks both
// before calling.
void StudentApp::downloadUpdate(const UpdateCheckResult& result) {
    const std::string latest = result.latestVersion;
    setStatus("正在下载更新 " + latest + "…");
    // Built from the version alone, so downloading the same version twice gives the same path.
    auto target =
        UserDirs::temporary() / ("Sonorvale-Student-Update-" + fileNamePart(latest) + ".zip");
    QPointer<StudentApp> self(this);
    updateClient().downloadVerified(
        *result.manifest.MacStudentZipUrl, *result.manifest.MacStudentZipSha256, target,
        [self, latest](int percent) {
            if (self) {
                self->setStatus("正在下载更新 " + latest + "… " + std::to_string(percent) + "%");
            }
        },
        [self, manifest = result.manifest](Expected<std::filesystem::path> saved) {
            if (!self) return;
            if (!saved) {
                qCWarning(lcUpdate).noquote()
                    << "update download failed:" << qs(saved.error().message);
                self->platform_.alerts->showModal("检查更新失败", saved.error().message);
                return;
            }
            self->applyVerifiedMacUpdate(manifest, *saved);
        });
}

// Installs an archive that its caller has already had verified; nothing here repeats that check.
// It is reached from a teacher's update event, from the menu's download, and from onStop() for a
// parked update. Each obstacle sets a status and returns, and only a started replacement leads to
// quitting.
void StudentApp::applyVerifiedMacUpdate(const UpdateManifest& manifest,
                                        const std::filesystem::path& zip) {
    if (screenShowing()) {
        // A newer arrival replaces the parked one; its archive is no longer needed.
        if (pendingUpdate_ && pendingUpdate_->second != zip) {
            std::error_code ignored;
            std::filesystem::remove(pendingUpdate_->second, ignored);
        }
        pendingUpdate_ = {manifest, zip};
        qCInfo(lcUpdate).noquote()
            << "update" << qs(manifest.LatestVersion) << "waits for the presentation to end";
        setStatus("已就绪新版本 " + manifest.LatestVersion + "，将在本轮演示结束后自动更新");
        return;
    }
    auto bundle = platform_.updates->runningBundle();
    if (!bundle) {
        setStatus("当前为命令行运行模式，跳过 .app 自动替换");
        return;
    }
    const auto folder = bundle->parent_path();
    // The folder around the bundle is tested, not the bundle itself, because swapping a directory
    // entry needs write access to its parent.
    if (::access(folder.c_str(), W_OK) != 0) {
        setStatus("应用目录需要管理员权限更新，请在官网下载覆盖安装");
        platform_.alerts->showModal("需要管理员权限更新",
                                    "当前应用位于只读目录（" + folder.string() +
                                        "），请前往官网下载新版覆盖到“应用程序”文件夹。");
        return;
    }
    // The UUID gives each attempt its own folder, so leftovers of an earlier one cannot mix with
    // the new files.
    const auto work =
        UserDirs::temporary() / (std::string(UpdateInstaller::unpackFolderPrefix) +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    std::error_code ignored;
    std::filesystem::create_directories(work, ignored);
    // Shared ending for failures once the work folder exists: logs the reason, removes the folder
    // and shows the status. It leaves the archive in place and does not end the method, so each
    // use is followed by a return.
    auto cancel = [&](const std::string& status, const std::string& why) {
        qCWarning(lcUpdate).noquote()
            << "update" << qs(manifest.LatestVersion) << "not installed:" << qs(why);
        std::filesystem::remove_all(work, ignored);
        setStatus(status);
    };
    if (auto unpacked = ArchiveUnpacker::unpack(zip, work); !unpacked) {
        cancel(unpacked.error().kind == ArchiveUnpacker::Failure::Kind::unreadable
                   ? "解压更新包失败，已取消更新"
                   : "更新包不完整，已取消更新",
               unpacked.error().detail);
        return;
    }
    const auto newBundle = work / UpdateInstaller::bundleName;
    // An archive can unpack without errors and still lack the program, so the executable is looked
    // for before the running app is given up.
    if (!std::filesystem::is_regular_file(newBundle / UpdateInstaller::executableInBundle)) {
        cancel("更新包不完整，已取消更新", "the archive holds no program");
        return;
    }
    // The replacement gets this process's id to wait for, as the bundle is still in use until the
    // program quits. The work folder is not removed on success, since the new bundle lies in it.
    auto started = platform_.updates->startReplacement({.app = *bundle,
                                                        .newApp = newBundle,
                                                        .workFolder = work,
                                                        .archive = zip,
                                                        .waitFor = ::getpid()});
    if (!started) {
        cancel("无法启动更新程序：" + started.error(), started.error());
        return;
    }
    qCInfo(lcUpdate).noquote() << "installing update" << qs(manifest.LatestVersion) << "into"
                               << qs(bundle->string()) << "after quitting";
    // Comes last, once the replacement has started; on the failures above the program keeps
    // running.
    platform_.exit(0);
}

}  // namespace sonorvale::student
