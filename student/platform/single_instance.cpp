#include "student/platform/single_instance.hpp"

#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

namespace sonorvale::student {

SingleInstance::SingleInstance(QString lockPath) : lock_(std::make_unique<QLockFile>(lockPath)) {
    // Only a lock whose owner has ended counts as stale (a crashed instance must not block the
    // next one); age alone never does, since an instance runs for days.
    lock_->setStaleLockTime(0);
}

bool SingleInstance::tryAcquire() {
    return lock_->tryLock(0);
}

QString SingleInstance::defaultLockPath() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return runtime + QStringLiteral("/sonorvale-student.lock");
    }
    return QDir::tempPath() + QStringLiteral("/sonorvale-student-%1.lock").arg(::getuid());
}

}  // namespace sonorvale::student
