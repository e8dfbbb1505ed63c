#pragma once
// Keeps the X server's own escape keys (VT switching with Ctrl+Alt+F1…F12, ending the
// server with Ctrl+Alt+Backspace, grab breaking) from working while the screens are locked;
// no client grab can stop those, since the server acts on them first.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

namespace sonorvale::student {

class ServerKeyGuard {
  public:
    virtual ~ServerKeyGuard() = default;
    // Removes the escape keys' actions from the keyboard map; returns at once.
    virtual void engage() = 0;
    // Restores the keyboard map; returns once it is restored (or the guardian is gone).
    virtual void release() = 0;
    // The escape keys are currently removed.
    virtual bool engaged() const = 0;
};

// Main thread only. The keyboard maps are changed and restored by the key guardian process
// (key_guardian.hpp), started at engage() with a pipe on its standard input: release()
// closes the pipe, and so does the kernel when this program dies in any way, so the maps are
// never left changed. The guardian tells what it removes; a guardian that ends while the
// lock is up is followed at once by a new one that takes those records over, and when none
// can be started this program puts the actions back itself at release().
class XkbServerKeyGuard : public ServerKeyGuard {
  public:
    explicit XkbServerKeyGuard(QString guardianProgram = defaultGuardianProgram(),
                               QStringList arguments = {});
    ~XkbServerKeyGuard() override;

    void engage() override;
    void release() override;
    bool engaged() const override { return engaged_; }

    // "sonorvale-key-guard" next to this program's executable, else in the installed
    // helper folder (libexec/sonorvale beside the program's bin folder).
    static QString defaultGuardianProgram();
    // The longest release() waits for the guardian to restore the maps.
    static constexpr int releaseWaitMilliseconds = 2000;

  private:
    // Starts a guardian and hands it the records of its predecessors; false when it cannot
    // start.
    bool startGuardian();
    void readGuardian(QProcess* guardian);
    void guardianFinished(QProcess* guardian, QProcess::ExitStatus status, int exitCode);
    // The guardian was asked to end: a successor takes over before it is ended.
    void replaceLeavingGuardian();
    void restoreWithoutGuardian();

    QString program_;
    QStringList arguments_;
    std::unique_ptr<QProcess> guardian_;
    bool locked_ = false;  // between engage() and release()
    bool engaged_ = false;
    // Guardians in a row that ended before engaging; a few are replaced, then no more.
    int endedUnengaged_ = 0;
    // What the guardians removed and no guardian restored yet (RemovedEscapeAction lines).
    std::vector<std::string> removed_;
};

}  // namespace sonorvale::student
