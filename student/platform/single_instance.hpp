#pragma once
// One running student program per user: a lock file in the user's runtime folder that the
// system releases when the process ends, however it ends.

#include <QLockFile>
#include <QString>
#include <memory>

namespace sonorvale::student {

class InstanceLock {
  public:
    virtual ~InstanceLock() = default;
    // True when this process now holds the lock; false when another instance holds it.
    virtual bool tryAcquire() = 0;
};

class SingleInstance : public InstanceLock {
  public:
    explicit SingleInstance(QString lockPath = defaultLockPath());
    bool tryAcquire() override;

    static QString defaultLockPath();

  private:
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace sonorvale::student
