#include "student/platform/server_key_guard.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <string_view>

#include "student/platform/escape_actions_restore.hpp"
#include "student/platform/log_categories.hpp"

namespace sonorvale::student {
namespace {

// A guardian that keeps failing before it engages is not started again and again.
constexpr int unengagedReplacements = 2;

}  // namespace

XkbServerKeyGuard::XkbServerKeyGuard(QString guardianProgram, QStringList arguments)
    : program_(std::move(guardianProgram)), arguments_(std::move(arguments)) {}

XkbServerKeyGuard::~XkbServerKeyGuard() {
    release();
}

QString XkbServerKeyGuard::defaultGuardianProgram() {
    const QDir folder(QCoreApplication::applicationDirPath());
    const QString beside = folder.filePath(QStringLiteral("sonorvale-key-guard"));
    if (QFileInfo::exists(beside)) return beside;
    // An install keeps its helpers out of the command path.
    return QDir::cleanPath(
        folder.filePath(QStringLiteral(SONORVALE_HELPER_DIR_FROM_BINDIR "/sonorvale-key-guard")));
}

void XkbServerKeyGuard::engage() {
    if (locked_) return;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
    locked_ = true;
    endedUnengaged_ = 0;
    startGuardian();
}

bool XkbServerKeyGuard::startGuardian() {
    auto guardian = std::make_unique<QProcess>();
    QProcess* process = guardian.get();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [this, process] { readGuardian(process); });
    QObject::connect(process, &QProcess::finished, process,
                     [this, process](int exitCode, QProcess::ExitStatus status) {
                         guardianFinished(process, status, exitCode);
                     });
    process->start(program_, arguments_);
    if (!process->waitForStarted(releaseWaitMilliseconds)) {
        qCWarning(lcScreens) << "key guardian cannot start:" << program_ << process->errorString();
        return false;
    }
    for (const auto& line : removed_)
        process->write(QByteArray::fromStdString("adopt " + line + "\n"));
    guardian_ = std::move(guardian);
    return true;
}

void XkbServerKeyGuard::readGuardian(QProcess* guardian) {
    constexpr std::string_view removedPrefix = "removed ";
    while (guardian == guardian_.get() && guardian->canReadLine()) {
        const std::string line = guardian->readLine().trimmed().toStdString();
        if (line.starts_with(removedPrefix)) {
            std::string record = line.substr(removedPrefix.size());
            if (std::ranges::find(removed_, record) == removed_.end())
                removed_.push_back(std::move(record));
        } else if (line == "engaged") {
            engaged_ = true;
            endedUnengaged_ = 0;
        } else if (line == "restored") {
            removed_.clear();
        } else if (line == "leaving") {
            if (locked_) replaceLeavingGuardian();
        } else {
            qCWarning(lcScreens) << "key guardian:" << QString::fromStdString(line);
        }
    }
}

void XkbServerKeyGuard::replaceLeavingGuardian() {
    // Called from the leaving guardian's own signal, so it is deleted later.
    QProcess* leaving = guardian_.release();
    QObject::disconnect(leaving, nullptr, nullptr, nullptr);
    engaged_ = false;
    if (!startGuardian())
        qCWarning(lcScreens) << "no key guardian follows the one that was ended; the keyboards "
                                "stay as they are until the unlock";
    // Ended without restoring: its successor, or this program at release(), puts the actions
    // back, so the escape keys do not work in between.
    leaving->kill();
    leaving->deleteLater();
}

void XkbServerKeyGuard::guardianFinished(QProcess* guardian, QProcess::ExitStatus status,
                                         int exitCode) {
    readGuardian(guardian);
    if (guardian != guardian_.get()) return;  // it had said "leaving" and is replaced
    const bool hadEngaged = engaged_;
    engaged_ = false;
    guardian_.release()->deleteLater();
    if (!locked_) return;
    qCWarning(lcScreens) << "key guardian ended while the lock is up:" << status << exitCode;
    if (!hadEngaged && ++endedUnengaged_ > unengagedReplacements) return;
    // The keyboards are as the guardian left them; the new one takes its records over.
    startGuardian();
}

void XkbServerKeyGuard::release() {
    locked_ = false;
    if (guardian_) {
        QProcess* guardian = guardian_.get();
        QObject::disconnect(guardian, &QProcess::finished, nullptr, nullptr);
        // The end of its input tells the guardian to restore the maps and leave; waiting for
        // that keeps the next lock's guardian from taking a stripped map for the original.
        guardian->closeWriteChannel();
        if (!guardian->waitForFinished(releaseWaitMilliseconds)) {
            qCWarning(lcScreens) << "key guardian did not finish; ending it";
            guardian->terminate();
            guardian->waitForFinished(releaseWaitMilliseconds);
        }
        readGuardian(guardian);  // its last lines, "restored" among them
        guardian_.reset();
    }
    engaged_ = false;
    if (!removed_.empty()) restoreWithoutGuardian();
}

void XkbServerKeyGuard::restoreWithoutGuardian() {
    std::string error;
    if (EscapeActionsRestore::restoreOnDisplay(removed_, error))
        qCInfo(lcScreens) << "restored the keyboards' escape keys without a key guardian";
    else
        qCWarning(lcScreens) << "the keyboards' escape keys cannot be restored:"
                             << QString::fromStdString(error);
    removed_.clear();
}

}  // namespace sonorvale::student
