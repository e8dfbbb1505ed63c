#include "student/platform/server_key_guard.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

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
    if (guardian_ && guardian_->state() != QProcess::NotRunning) return;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
    guardian_ = std::make_unique<QProcess>();
    guardian_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(guardian_.get(), &QProcess::readyReadStandardOutput, guardian_.get(),
                     [this] { readGuardian(); });
    QObject::connect(guardian_.get(), &QProcess::finished, guardian_.get(),
                     [this](int exitCode, QProcess::ExitStatus exitStatus) {
                         if (engaged_)
                             qCWarning(lcScreens)
                                 << "key guardian ended while the lock is up:" << exitStatus
                                 << exitCode;
                         engaged_ = false;
                     });
    guardian_->start(program_, arguments_);
    if (!guardian_->waitForStarted(releaseWaitMilliseconds)) {
        qCWarning(lcScreens) << "key guardian cannot start:" << program_
                             << guardian_->errorString();
        guardian_.reset();
    }
}

void XkbServerKeyGuard::readGuardian() {
    while (guardian_ && guardian_->canReadLine()) {
        const QString line = QString::fromUtf8(guardian_->readLine()).trimmed();
        if (line == QStringLiteral("engaged")) {
            engaged_ = true;
        } else {
            qCWarning(lcScreens) << "key guardian:" << line;
        }
    }
}

void XkbServerKeyGuard::release() {
    if (!guardian_) return;
    // What the guardian still says while finishing (its "engaged" may be unread) is moot.
    QObject::disconnect(guardian_.get(), nullptr, nullptr, nullptr);
    engaged_ = false;
    // The end of its input tells the guardian to restore the map and leave; waiting for
    // that keeps the next lock's guardian from saving a map that is still stripped.
    guardian_->closeWriteChannel();
    if (!guardian_->waitForFinished(releaseWaitMilliseconds)) {
        qCWarning(lcScreens) << "key guardian did not finish; ending it";
        guardian_->terminate();
        guardian_->waitForFinished(releaseWaitMilliseconds);
    }
    guardian_.reset();
}

}  // namespace sonorvale::student
