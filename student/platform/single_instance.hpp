#pragma once
// One running student program per user: a lock file in the user's runtime folder that the
// system releases when the process ends, however it ends.

#include <QLockFile>
#include <QString>
#include <memory>

namespace sonorvale::student {

class SingleInstance {
  public:
    explicit SingleInstance(QString lockPath = defaultLockPath());
    // True when this process now holds the lock; false when another instance holds it.
    bool tryAcquire();

    static QString defaultLockPath();

  private:
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace sonorvale::student
