/*
 * Replaces the desktop services behind the lock with fakes that only write to a shared LockRecord.
 * A test makes the record, passes it to fakeLockServices() and hands the result to a
 * LockController; it then reads the record to see what was asked, or changes `trusted` and
 * `screens` to steer the answers. Record and services share ownership, so the record stays valid
 * whichever goes first.
 */
#pragma once
// Lock services for widget tests: each records what the lock asked of it.

#include <QRect>
#include <QString>
#include <QWindow>
#include <memory>
#include <vector>

#include "student/screens/lock/lock_services.hpp"
#include "tests/support/recording_fake.hpp"

namespace sonorvale::student::testing {

struct LockRecord {
    QWindow* grabbedWindow = nullptr;
    // Counts calls and never goes down, unlike `grabHeld`, so a test can tell a repeated grab from
    // one that is still held.
    int grabs = 0;
    bool grabHeld = false;
    bool keyGuardEngaged = false;
    int keyGuardEngages = 0;
    std::vector<QString> inhibitReasons;
    bool inhibited = false;
    std::vector<QWindow*> keptOnTop;
    std::vector<QWindow*> allowedAbove;
    bool stackingWatched = false;
    // Lets a test call onRestacked() itself. Valid only as long as the services, or the controller
    // they were moved into, exist.
    StackingWatch* stacking = nullptr;  // owned by the services
    bool trusted = true;
    std::vector<QRect> screens{QRect(0, 0, 800, 600)};
};

inline LockServices fakeLockServices(std::shared_ptr<LockRecord> record) {
    struct Grab : InputGrab {
        std::shared_ptr<LockRecord> r;
        void grab(QWindow* window) override {
            r->grabbedWindow = window;
            ++r->grabs;
            r->grabHeld = true;
        }
        void release() override {
            r->grabbedWindow = nullptr;
            r->grabHeld = false;
        }
        bool held() const override { return r->grabHeld; }
    };
    struct KeyGuard : ServerKeyGuard {
        std::shared_ptr<LockRecord> r;
        void engage() override {
            r->keyGuardEngaged = true;
            ++r->keyGuardEngages;
        }
        void release() override { r->keyGuardEngaged = false; }
        bool engaged() const override { return r->keyGuardEngaged; }
    };
    struct ScreenSaver : ScreenSaverInhibitor {
        std::shared_ptr<LockRecord> r;
        void inhibit(const QString& reason) override {
            r->inhibitReasons.push_back(reason);
            r->inhibited = true;
        }
        void release() override { r->inhibited = false; }
    };
    struct Stacking : StackingWatch {
        std::shared_ptr<LockRecord> r;
        void keepOnTop(std::vector<QWindow*> windows, std::vector<QWindow*> above) override {
            r->keptOnTop = std::move(windows);
            r->allowedAbove = std::move(above);
            r->stackingWatched = true;
        }
        void stop() override {
            // Only the kept windows are cleared; `allowedAbove` keeps its last value after the
            // stop.
            r->keptOnTop.clear();
            r->stackingWatched = false;
        }
    };
    using sonorvale::testing::recordingFake;
    LockServices services;
    services.inputGrab = recordingFake<Grab>(record);
    services.keyGuard = recordingFake<KeyGuard>(record);
    services.screenSaver = recordingFake<ScreenSaver>(record);
    auto stacking = recordingFake<Stacking>(record);
    // The address is taken before the move below empties the local pointer.
    record->stacking = stacking.get();
    services.stacking = std::move(stacking);
    // Reads the record at each call, so a change a test makes after building the controller still
    // takes effect. The same holds for `screens`.
    services.inputControlTrusted = [record] {
        return record->trusted;
    };
    services.screens = [record] {
        return record->screens;
    };
    return services;
}

}  // namespace sonorvale::student::testing
