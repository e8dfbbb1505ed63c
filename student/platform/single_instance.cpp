#include "student/platform/single_instance.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/support/files.hpp"
#include "core/support/user_dirs.hpp"

namespace sonorvale::student {

namespace {

constexpr auto lockName = QLatin1StringView("sonorvale-student.lock");

}  // namespace

SingleInstance::SingleInstance(QString lockPath)
    : lockPath_(std::move(lockPath)), lock_(std::make_unique<QLockFile>(lockPath_)) {
    // Only a lock whose owner has ended counts as stale (a crashed instance must not block the
    // next one); age alone never does, since an instance runs for days.
    lock_->setStaleLockTime(0);
}

bool SingleInstance::tryAcquire() {
    (void)Files::createDirectories(QFileInfo(lockPath_).absolutePath().toStdString());
    if (!lock_->tryLock(0)) return false;
    // QLockFile creates the file as the umask allows; like every file of the program it is
    // the user's alone.
    QFile::setPermissions(lockPath_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

std::optional<qint64> SingleInstance::holderPid() const {
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock_->getLockInfo(&pid, &host, &application) || pid <= 0) return std::nullopt;
    return pid;
}

QString SingleInstance::defaultLockPath() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + u'/' + lockName;
    const auto folder = UserDirs::cache() / "Sonorvale";
    return QString::fromStdString(folder.string()) + u'/' + lockName;
}

}  // namespace sonorvale::student
