/*
 * Takes an update from a manifest check or a teacher's file to a started replacement of the
 * running app bundle. Both routes meet in install(), which parks the archive while a presentation
 * shows; otherwise it unpacks and checks the archive, hands it to the installer and asks the
 * process to exit. The single parked_ slot carries an update from install() to
 * presentationEnded(). Failures before the hand-over are reported and leave the program running.
 * The client's callbacks hold a QPointer, so a result that comes after this object is destroyed is
 * dropped.
 */
#include "student/app/update_flow.hpp"

#include <unistd.h>

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <cctype>
#include <cstring>

#include "core/protocol/protocol_info.hpp"
#include "core/support/private_temporary_folder.hpp"
#include "core/support/system_error_texts.hpp"
#include "student/platform/archive_unpacker.hpp"
#include "student/platform/log_categories.hpp"
#include "student/platform/qt_strings.hpp"
#include "student/platform/update_disk_space.hpp"

namespace sonorvale::student {

namespace {

bool present(const std::optional<std::string>& field) {
    return field && !field->empty();
}

// The version as part of a file name: anything but letters, digits, dots and dashes
// becomes "_", so no version text can name another folder.
std::string fileNamePart(const std::string& version) {
    // "1.2/../x" becomes "1.2_.._x". The cast matters because isalnum() is undefined for the
    // negative char values that non-ASCII bytes can have.
    std::string part = version;
    for (auto& c : part) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    }
    // A leading dot would make a hidden name, so ".5" becomes "_.5"; an empty version becomes "_".
    if (part.empty() || part.front() == '.') part.insert(part.begin(), '_');
    return part;
}

std::string unpackFailureStatus(const ArchiveUnpacker::Failure& failure) {
    using Kind = ArchiveUnpacker::Failure::Kind;
    // Without a default label the compiler can warn when a new kind has no text; the return after
    // the switch covers a value outside the listed kinds.
    switch (failure.kind) {
        case Kind::unreadable:
            return "解压更新包失败，已取消更新";
        case Kind::refused:
            return "更新包不完整，已取消更新";
        case Kind::tooLarge:
            return "更新包过大（解压后超过 " +
                   std::to_string(ArchiveUnpacker::maxUnpackedBytes >> 30) + " GB 或 " +
                   std::to_string(ArchiveUnpacker::maxEntries) + " 个文件），已取消更新";
        case Kind::writeFailed:
            return "更新包解压失败：" + SystemErrorTexts::forWriteErrno(failure.error);
    }
    return "更新包不完整，已取消更新";
}

// Text for the log, not for the student: an error of 0 means there is no system reason to append.
std::string diagnostics(const ArchiveUnpacker::Failure& failure) {
    if (failure.error == 0) return failure.detail;
    return failure.detail + ": " + std::strerror(failure.error);
}

// Rounds up, so that a small need never reads as nothing: 1 byte gives "1 MB", 1048577 bytes give
// "2 MB", and only 0 gives "0 MB".
std::string megabytes(std::uint64_t bytes) {
    constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
    return std::to_string((bytes + mebibyte - 1) / mebibyte) + " MB";
}

std::string shortfallStatus(const UpdateDiskSpace::Shortfall& missing) {
    return "磁盘空间不足，无法安装更新（" + missing.folder.string() + " 需要 " +
           megabytes(missing.needed) + "，可用 " + megabytes(missing.available) + "），已取消更新";
}

}  // namespace

UpdateFlow::UpdateFlow(const AppConfig& config, Alerts& alerts, BrowserLauncher& browser,
                       UpdateInstaller& installer, std::shared_ptr<MainQueue> mainQueue,
                       StatusLine& status, const TestModeLines& testLines)
    : config_(config),
      alerts_(alerts),
      browser_(browser),
      installer_(installer),
      mainQueue_(std::move(mainQueue)),
      status_(status),
      testLines_(testLines) {}

UpdateFlow::~UpdateFlow() = default;

// Creates the client on first use and keeps it for later checks and downloads.
UpdateClient& UpdateFlow::client() {
    if (!client_) client_ = std::make_unique<UpdateClient>(mainQueue_);
    return *client_;
}

void UpdateFlow::received(const ConnectionEvents::UpdateReceived& update,
                          const std::string& teacher) {
    qCInfo(lcUpdate).noquote() << "signed update" << qs(update.manifest.LatestVersion) << "from"
                               << qs(teacher) << "saved as" << qs(update.url.string());
    // In test mode the arrival is only reported as a line: nothing is installed or parked, and the
    // archive stays where it was saved.
    if (testLines_.enabled()) {
        testLines_.line("收到签名更新包：" + update.manifest.LatestVersion);
    } else {
        install(update.manifest, update.url);
    }
}

void UpdateFlow::presentationEnded() {
    // The slot is emptied before install() runs, which then works on a local copy while it may
    // write parked_ itself. If the screen still shows, the update is simply parked again.
    if (auto parked = std::exchange(parked_, std::nullopt)) install(parked->first, parked->second);
}

void UpdateFlow::check() {
    qCInfo(lcUpdate).noquote() << "checking for updates at" << qs(config_.UpdateManifestUrl);
    client().check(config_.UpdateManifestUrl, config_.ReleasePublicKey,
                   std::string(ProtocolInfo::appVersion), "macos",
                   [self = QPointer<UpdateFlow>(this)](Expected<UpdateCheckResult> result) {
                       if (self) self->checked(std::move(result));
                   });
}

// Ends in one of four ways: an error dialog, a notice that the version is current, the download
// page opened without a question, or the student's choice between updating, the page and later.
void UpdateFlow::checked(Expected<UpdateCheckResult> result) {
    if (!result) {
        qCWarning(lcUpdate).noquote() << "update check failed:" << qs(result.error().message);
        alerts_.showModal("检查更新失败", result.error().message);
        return;
    }
    if (!result->hasUpdate) {
        alerts_.showInformation("当前已是最新版本",
                                "学生端版本 " + result->currentVersion + " 已是最新。");
        return;
    }
    const auto& manifest = result->manifest;
    const QUrl downloadPage(qs(result->downloadUrl), QUrl::StrictMode);
    // Updating in place needs the signature, the archive's address and its hash. If one is missing
    // or empty, only the web page is left to offer.
    if (!present(manifest.SignatureV2) || !present(manifest.MacStudentZipUrl) ||
        !present(manifest.MacStudentZipSha256)) {
        // Text such as "page.html" is a valid URL but has no scheme, so both are tested before the
        // browser gets it.
        if (downloadPage.isValid() && !downloadPage.scheme().isEmpty()) {
            browser_.openWithDefault(downloadPage);
        }
        return;
    }
    auto choice = alerts_.ask(
        "发现新版本 " + result->latestVersion,
        result->notes + "\n\n是否立即下载并更新本机学生端（已通过澄岚官方发布签名校验）？",
        {"立即更新", "打开官网下载页", "稍后"});
    // The number is the button's position in the list above; the third button, like any other
    // value, does nothing.
    if (choice == 0) {
        download(*result);
    } else if (choice == 1 && downloadPage.isValid() && !downloadPage.scheme().isEmpty()) {
        browser_.openWithDefault(downloadPage);
    }
}

// Expects checked() to have found the archive's address and hash present, since both optionals are
// dereferenced here. The callbacks take copies of the version and the manifest because `result`
// belongs to the caller and may be gone when they run.
void UpdateFlow::download(const UpdateCheckResult& result) {
    const std::string latest = result.latestVersion;
    auto folder = PrivateTemporaryFolder::get();
    if (!folder) {
        qCWarning(lcUpdate).noquote()
            << "no temporary folder for the update:" << qs(folder.error());
        status_.set("更新包保存失败：无法创建临时文件夹");
        return;
    }
    status_.set("正在下载更新 " + latest + "…");
    auto target = *folder / ("Sonorvale-Student-Update-" + fileNamePart(latest) + ".zip");
    QPointer<UpdateFlow> self(this);
    client().downloadVerified(
        *result.manifest.MacStudentZipUrl, *result.manifest.MacStudentZipSha256, target,
        [self, latest](int percent) {
            if (self) {
                self->status_.set("正在下载更新 " + latest + "… " + std::to_string(percent) + "%");
            }
        },
        [self, manifest = result.manifest](Expected<std::filesystem::path> saved) {
            if (!self) return;
            if (!saved) {
                qCWarning(lcUpdate).noquote()
                    << "update download failed:" << qs(saved.error().message);
                self->alerts_.showModal("检查更新失败", saved.error().message);
                return;
            }
            // A presentation may have begun during the download; install() then parks this archive
            // just like one from the teacher.
            self->install(manifest, *saved);
        });
}

// Every early return leaves the installed app untouched. The order goes from cheap checks to
// costly work: presentation, bundle, folder permission, archive survey, free space, unpacking, and
// last the hand-over.
void UpdateFlow::install(const UpdateManifest& manifest, const std::filesystem::path& zip) {
    // An unset callback counts as no presentation.
    if (screenShowing && screenShowing()) {
        // A newer arrival replaces the parked one; its archive is no longer needed.
        if (parked_ && parked_->second != zip) {
            // Reached only when the paths differ: if the same archive arrives twice, deleting the
            // parked one would delete the new one too.
            std::error_code ignored;
            std::filesystem::remove(parked_->second, ignored);
        }
        parked_ = {manifest, zip};
        qCInfo(lcUpdate).noquote()
            << "update" << qs(manifest.LatestVersion) << "waits for the presentation to end";
        status_.set("已就绪新版本 " + manifest.LatestVersion + "，将在本轮演示结束后自动更新");
        return;
    }
    auto bundle = installer_.runningBundle();
    if (!bundle) {
        status_.set("当前为命令行运行模式，跳过 .app 自动替换");
        return;
    }
    // The replacement renames the bundle and puts the new one beside it, so write permission is
    // needed on the containing folder, not just on the bundle.
    const auto folder = bundle->parent_path();
    if (::access(folder.c_str(), W_OK) != 0) {
        status_.set("应用目录需要管理员权限更新，请在官网下载覆盖安装");
        alerts_.showModal("需要管理员权限更新",
                          "当前应用位于只读目录（" + folder.string() +
                              "），请前往官网下载新版覆盖到“应用程序”文件夹。");
        return;
    }
    auto temporary = PrivateTemporaryFolder::get();
    if (!temporary) {
        qCWarning(lcUpdate).noquote()
            << "no temporary folder to unpack into:" << qs(temporary.error());
        status_.set("解压更新包失败，已取消更新");
        return;
    }
    // The UUID gives each attempt its own folder, so leftovers of an earlier one cannot mix with
    // this bundle.
    const auto work =
        *temporary / (std::string(UpdateInstaller::unpackFolderPrefix) +
                      QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    std::error_code ignored;
    std::filesystem::create_directories(work, ignored);
    // An archive that does not fit goes at once: it only takes room where room is short.
    enum class Archive { kept, removed };
    // The common end of failures once the work folder is named: logs `why`, deletes the work
    // folder, shows `status`, and keeps the archive unless told otherwise. It captures by
    // reference, so it must not outlive this call.
    auto cancel = [&](const std::string& status, const std::string& why,
                      Archive archive = Archive::kept) {
        qCWarning(lcUpdate).noquote()
            << "update" << qs(manifest.LatestVersion) << "not installed:" << qs(why);
        std::filesystem::remove_all(work, ignored);
        if (archive == Archive::removed) std::filesystem::remove(zip, ignored);
        status_.set(status);
    };
    auto unpackFailed = [&](const ArchiveUnpacker::Failure& failure) {
        using Kind = ArchiveUnpacker::Failure::Kind;
        // Only an archive over the limits or a write stopped by a full disk counts as not fitting.
        // An unreadable or refused archive, or a write that failed for another reason, is kept.
        const bool fits =
            failure.kind != Kind::tooLarge &&
            !(failure.kind == Kind::writeFailed && SystemErrorTexts::isFullDisk(failure.error));
        cancel(unpackFailureStatus(failure), diagnostics(failure),
               fits ? Archive::kept : Archive::removed);
    };
    // The survey comes before anything is unpacked; its result feeds both the space check and
    // unpack().
    auto contents = ArchiveUnpacker::survey(zip);
    if (!contents) {
        unpackFailed(contents.error());
        return;
    }
    // Two places need room: the temporary area for the unpacked bundle, and the app's folder,
    // where the installer's script makes a second copy before the swap.
    if (auto missing = UpdateDiskSpace::shortfall(*contents, temporary->parent_path(), folder)) {
        cancel(shortfallStatus(*missing), "too little free space in " + missing->folder.string(),
               Archive::removed);
        return;
    }
    if (auto unpacked = ArchiveUnpacker::unpack(zip, work, *contents); !unpacked) {
        unpackFailed(unpacked.error());
        return;
    }
    const auto newBundle = work / UpdateInstaller::bundleName;
    // Checked while the old app is still in place, so an archive without the program ends here and
    // not after quitting.
    if (!std::filesystem::is_regular_file(newBundle / UpdateInstaller::executableInBundle)) {
        cancel("更新包不完整，已取消更新", "the archive holds no program");
        return;
    }
    // Once this succeeds, the work folder and the archive are the script's to delete, so cancel()
    // must not be called after it.
    auto started = installer_.startReplacement({.app = *bundle,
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
    // Must come last: the script waits for this process to end before it touches the bundle.
    if (exit) exit(0);
}

}  // namespace sonorvale::student
