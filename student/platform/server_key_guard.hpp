#pragma once
// Keeps the X server's own escape keys (VT switching with Ctrl+Alt+F1…F12, ending the
// server with Ctrl+Alt+Backspace, grab breaking) from working while the screens are locked;
// no client grab can stop those, since the server acts on them first.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

namespace sonorvale::student {

class ServerKeyGuard {
  public:
    virtual ~ServerKeyGuard() = default;
    // Removes the escape keys' actions from the keyboard map; returns at once.
    virtual void engage() = 0;
    // Has the keyboard map restored; returns at once, the restoring goes on in the background.
    virtual void release() = 0;
    // The escape keys are currently removed.
    virtual bool engaged() const = 0;
};

// Main thread only; nothing but its destructor, at the program's end, waits for a guardian.
// The keyboard maps are changed and restored by the key guardian process (key_guardian.hpp),
// started at engage() with a pipe on its standard input: release() closes the pipe, and so
// does the kernel when this program dies in any way, so the maps are never left changed.
// The guardian tells what it removes; a guardian that ends while the lock is up is followed
// at once by a new one that takes those records over. A released guardian is given time to
// restore and end, then terminated, then killed; when it is gone and what was removed is not
// restored, or no guardian could be started, this program puts the actions back itself.
// A lock engaged again meanwhile starts its guardian only once the released one is gone, so
// that the new one does not take a stripped map for the original.
class XkbServerKeyGuard : public ServerKeyGuard {
  public:
    explicit XkbServerKeyGuard(QString guardianProgram = defaultGuardianProgram(),
                               QStringList arguments = {});
    ~XkbServerKeyGuard() override;

    void engage() override;
    void release() override;
    bool engaged() const override { return engaged_; }
    // A released guardian has not ended yet.
    bool releasing() const { return finishing_ != nullptr; }

    // "sonorvale-key-guard" next to this program's executable, else in the installed
    // helper folder (libexec/sonorvale beside the program's bin folder).
    static QString defaultGuardianProgram();
    // How long a released guardian has to restore the maps and end before it is terminated,
    // and then again before it is killed.
    static constexpr int releaseWaitMilliseconds = 2000;

  private:
    // Starts a guardian and hands it the records of its predecessors.
    void startGuardian();
    void readGuardian(QProcess* guardian);
    void guardianFinished(QProcess* guardian, QProcess::ExitStatus status, int exitCode);
    void guardianFailedToStart(QProcess* guardian);
    // The guardian was asked to end: a successor takes over before it is ended.
    void replaceLeavingGuardian();
    // The released guardian's deadline passed: it is terminated, or, the second time, killed.
    void endFinishingGuardian();
    // The released guardian is gone: what it did not restore is restored here, and a lock
    // engaged meanwhile gets its guardian.
    void finishingGuardianGone();
    void restoreWithoutGuardian();

    QString program_;
    QStringList arguments_;
    std::unique_ptr<QProcess> guardian_;  // the lock's guardian
    // The released guardian, until it has ended; no other guardian runs meanwhile.
    std::unique_ptr<QProcess> finishing_;
    QTimer finishDeadline_;
    bool finishingTerminated_ = false;
    bool locked_ = false;  // between engage() and release()
    bool engaged_ = false;
    // Guardians in a row that ended before engaging; a few are replaced, then no more.
    int endedUnengaged_ = 0;
    // What the guardians removed and no guardian restored yet (RemovedEscapeAction lines).
    std::vector<std::string> removed_;
};

}  // namespace sonorvale::student
