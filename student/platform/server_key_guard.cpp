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

// Its process object goes once control is back in the event loop (this may run inside one
// of its signals), and nothing it still emits reaches the key guard meanwhile.
void discard(std::unique_ptr<QProcess>& guardian) {
    QObject::disconnect(guardian.get(), nullptr, nullptr, nullptr);
    guardian.release()->deleteLater();
}

}  // namespace

XkbServerKeyGuard::XkbServerKeyGuard(QString guardianProgram, QStringList arguments)
    : program_(std::move(guardianProgram)), arguments_(std::move(arguments)) {
    finishDeadline_.setSingleShot(true);
    QObject::connect(&finishDeadline_, &QTimer::timeout, &finishDeadline_,
                     [this] { endFinishingGuardian(); });
}

XkbServerKeyGuard::~XkbServerKeyGuard() {
    release();
    if (!finishing_) return;
    // Destroying a running process object kills the process, and at the program's end no
    // event loop is left to see the guardian restore the maps: it gets its time here.
    QProcess* guardian = finishing_.get();
    QObject::disconnect(guardian, nullptr, nullptr, nullptr);
    if (!guardian->waitForFinished(releaseWaitMilliseconds) &&
        guardian->state() != QProcess::NotRunning) {
        qCWarning(lcScreens) << "key guardian did not finish; ending it";
        guardian->kill();
        guardian->waitForFinished(releaseWaitMilliseconds);
    }
    readGuardian(guardian);  // its last lines, "restored" among them
    finishing_.reset();
    if (!removed_.empty()) restoreWithoutGuardian();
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
    // The released guardian may still be restoring: the next one starts once it is gone.
    if (!finishing_) startGuardian();
}

void XkbServerKeyGuard::startGuardian() {
    guardian_ = std::make_unique<QProcess>();
    QProcess* process = guardian_.get();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [this, process] { readGuardian(process); });
    QObject::connect(process, &QProcess::finished, process,
                     [this, process](int exitCode, QProcess::ExitStatus status) {
                         guardianFinished(process, status, exitCode);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [this, process](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) guardianFailedToStart(process);
                     });
    process->start(program_, arguments_);
    if (guardian_.get() != process) return;  // it failed at once
    // Kept by the process object until the guardian's input is open.
    for (const auto& line : removed_)
        process->write(QByteArray::fromStdString("adopt " + line + "\n"));
}

void XkbServerKeyGuard::readGuardian(QProcess* guardian) {
    constexpr std::string_view removedPrefix = "removed ";
    // A replaced guardian is not heard any more; a released one only about the maps.
    while ((guardian == guardian_.get() || guardian == finishing_.get()) &&
           guardian->canReadLine()) {
        const bool released = guardian == finishing_.get();
        const std::string line = guardian->readLine().trimmed().toStdString();
        if (line.starts_with(removedPrefix)) {
            std::string record = line.substr(removedPrefix.size());
            if (std::ranges::find(removed_, record) == removed_.end())
                removed_.push_back(std::move(record));
        } else if (line == "engaged") {
            if (released) continue;
            engaged_ = true;
            endedUnengaged_ = 0;
        } else if (line == "restored") {
            removed_.clear();
        } else if (line == "leaving") {
            if (!released) replaceLeavingGuardian();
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
    startGuardian();
    // Ended without restoring: its successor, or this program at release(), puts the actions
    // back, so the escape keys do not work in between.
    leaving->kill();
    leaving->deleteLater();
}

void XkbServerKeyGuard::guardianFinished(QProcess* guardian, QProcess::ExitStatus status,
                                         int exitCode) {
    readGuardian(guardian);
    if (guardian == finishing_.get()) {
        finishingGuardianGone();
        return;
    }
    if (guardian != guardian_.get()) return;  // it had said "leaving" and is replaced
    const bool hadEngaged = engaged_;
    engaged_ = false;
    discard(guardian_);
    qCWarning(lcScreens) << "key guardian ended while the lock is up:" << status << exitCode;
    if (!hadEngaged && ++endedUnengaged_ > unengagedReplacements) return;
    // The keyboards are as the guardian left them; the new one takes its records over.
    startGuardian();
}

void XkbServerKeyGuard::guardianFailedToStart(QProcess* guardian) {
    qCWarning(lcScreens) << "key guardian cannot start:" << program_ << guardian->errorString();
    if (guardian == finishing_.get()) {
        finishingGuardianGone();
    } else if (guardian == guardian_.get()) {
        discard(guardian_);
        if (!removed_.empty())
            qCWarning(lcScreens) << "no key guardian follows the one that was ended; the "
                                    "keyboards stay as they are until the unlock";
    }
}

void XkbServerKeyGuard::release() {
    locked_ = false;
    engaged_ = false;
    if (guardian_) {
        finishing_ = std::move(guardian_);
        // The end of its input tells the guardian to restore the maps and leave.
        finishing_->closeWriteChannel();
        finishingTerminated_ = false;
        finishDeadline_.start(releaseWaitMilliseconds);
    } else if (!finishing_ && !removed_.empty()) {
        restoreWithoutGuardian();
    }
}

void XkbServerKeyGuard::endFinishingGuardian() {
    if (finishingTerminated_) {
        qCWarning(lcScreens) << "key guardian did not end; killing it";
        finishing_->kill();
        return;
    }
    qCWarning(lcScreens) << "key guardian did not finish; ending it";
    finishing_->terminate();
    finishingTerminated_ = true;
    finishDeadline_.start(releaseWaitMilliseconds);
}

void XkbServerKeyGuard::finishingGuardianGone() {
    finishDeadline_.stop();
    discard(finishing_);
    if (!removed_.empty()) restoreWithoutGuardian();
    if (locked_) startGuardian();  // the lock was engaged again meanwhile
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
