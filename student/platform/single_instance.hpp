#pragma once
// One running student program per user: a lock file in a folder only this user can write
// (the runtime folder, else the user's cache folder) that the system releases when the
// process ends, however it ends.

#include <QLockFile>
#include <QString>
#include <memory>
#include <optional>

namespace sonorvale::student {

class InstanceLock {
  public:
    virtual ~InstanceLock() = default;
    // True when this process now holds the lock; false when another instance holds it.
    virtual bool tryAcquire() = 0;
    // The process id of the instance holding the lock, when it can be read.
    virtual std::optional<qint64> holderPid() const = 0;
};

class SingleInstance : public InstanceLock {
  public:
    explicit SingleInstance(QString lockPath = defaultLockPath());
    // Creates the lock's folder (0700) when it is missing.
    bool tryAcquire() override;
    std::optional<qint64> holderPid() const override;

    // "sonorvale-student.lock" in $XDG_RUNTIME_DIR; without one, in "Sonorvale" under
    // $XDG_CACHE_HOME (default ~/.cache). Never a folder other users can write to, where
    // anyone could plant a lock that keeps the program from starting.
    static QString defaultLockPath();

  private:
    QString lockPath_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace sonorvale::student
