/*
 * Replaces the windows a student would see. fakeScreens() returns a ClassroomScreens whose lock,
 * presenter and functions share one ScreensRecord, which holds both what was shown and the
 * switches that decide how a fake responds. Callbacks given to the pairing and trusted-teachers
 * windows are stored there, and the test calls them in the student's place. The display layers are
 * real and are built on the main queue passed in, so that queue must outlive the screens.
 */
#pragma once
// Classroom screens for controller tests: a lock and a presenter that record what the
// presentation state machine asked of them, with real (idle) display layers.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "student/app/classroom_screens.hpp"

namespace sonorvale::student::testing {

// Mostly holds the latest state, which later calls overwrite; the lists and counters instead grow
// until the test clears them.
struct ScreensRecord {
    bool locked = false;
    bool inputLocked = true;  // the session lets the lock keep keyboard and mouse
    // Set while the lock is held and dropped by unlock(), so a test that needs the layer
    // afterwards has to keep its own pointer.
    std::shared_ptr<DisplayLayer> lockPrimary;
    std::shared_ptr<DisplayLayer> secondScreenLayer;  // the lock's layer for a second screen
    std::string unlockPassword;
    std::string lockStatus;  // empty while hidden
    bool presenterShown = false;
    std::shared_ptr<DisplayLayer> presenterLayer;
    std::string presenterStatus;
    bool presenterHandRaised = false;
    // Counts layers requested through makeLayer; the second screen's layer, which lock() makes
    // itself, is not included.
    int layersMade = 0;
    std::vector<std::string> reminders;
    std::vector<std::string> viewed;     // names shown in the reference viewer
    std::vector<std::string> announced;  // names announced by the file card
    bool viewerRefuses = false;          // the viewer cannot show the picture
    std::vector<std::filesystem::path> snapshotFolders;
    // The pairing prompt: the requests shown, and the hooks of the last one.
    std::vector<PairRequestInfo> pairingShown;
    // Taken over from the last prompt shown. closePairing does not clear it, so a test can also
    // submit after the prompt was closed.
    PairingPrompt::Submit pairingSubmit;
    std::function<void()> pairingLater;
    int pairingCloses = 0;
    // The trusted-teachers window: how it was last shown, and its removal callback.
    int trustedShown = 0;
    bool trustedAdminLocked = false;
    std::optional<std::string> trustedCurrentKey;
    std::function<void()> trustedRemoved;
    // The seat-and-name dialog: what it was shown and what the student answers.
    std::optional<ProfileEntry> profileShown;
    std::optional<ProfileEntry> profileAnswer;
    // Both pointers are set by fakeScreens() and dangle once the owner of the screens is
    // destroyed.
    PresentationLock* lock = nullptr;  // owned by the controller
    Presenter* presenter = nullptr;
};

// The lock keeps a pointer to mainQueue and makeLayer a reference, so the caller must keep the
// queue alive as long as the result. The fixtures do so by taking it from the platform services.
inline ClassroomScreens fakeScreens(std::shared_ptr<ScreensRecord> record, MainQueue& mainQueue) {
    struct Lock : PresentationLock {
        std::shared_ptr<ScreensRecord> r;
        MainQueue* main = nullptr;
        void setUnlockPassword(std::string password) override {
            r->unlockPassword = std::move(password);
        }
        void lock(std::shared_ptr<DisplayLayer> primary) override {
            // Locking again while locked changes nothing: the first primary layer stays, and no
            // new second-screen layer replaces the one already handed out.
            if (r->locked) return;
            r->locked = true;
            r->lockPrimary = std::move(primary);
            // Behaves as if a second screen were always connected, so code that feeds the lock's
            // layers has two to serve.
            r->secondScreenLayer = std::make_shared<DisplayLayer>(*main);
        }
        void unlock() override {
            r->locked = false;
            r->lockPrimary.reset();
            r->secondScreenLayer.reset();
        }
        bool locked() const override { return r->locked; }
        bool inputLocked() const override { return r->inputLocked; }
        std::vector<std::shared_ptr<VideoSink>> layers() const override {
            // No layers exist while unlocked; while locked the primary comes first and the second
            // screen's after it.
            if (!r->locked) return {};
            return {r->lockPrimary, r->secondScreenLayer};
        }
        void showStatus(const std::string& text) override { r->lockStatus = text; }
        void hideStatus() override { r->lockStatus.clear(); }
    };
    struct Window : Presenter {
        std::shared_ptr<ScreensRecord> r;
        // Unlike lock(), a repeated call takes the new layer in place of the old one.
        void show(std::shared_ptr<DisplayLayer> primary) override {
            r->presenterShown = true;
            r->presenterLayer = std::move(primary);
        }
        // Leaves the status text and the raised hand as they were, so a test sees whether the
        // program resets them itself.
        void hide() override {
            r->presenterShown = false;
            r->presenterLayer.reset();
        }
        bool hasWindow() const override { return r->presenterShown; }
        void showStatus(const std::string& text) override { r->presenterStatus = text; }
        void hideStatus() override { r->presenterStatus.clear(); }
        void setHandRaised(bool raised) override { r->presenterHandRaised = raised; }
    };
    ClassroomScreens screens;
    auto lock = std::make_unique<Lock>();
    lock->r = record;
    lock->main = &mainQueue;
    // Stored before the unique_ptr is moved into screens, since the local pointer is empty after
    // that.
    record->lock = lock.get();
    auto presenter = std::make_unique<Window>();
    presenter->r = record;
    record->presenter = presenter.get();
    screens.lock = std::move(lock);
    screens.presenter = std::move(presenter);
    screens.showReminder = [record](const std::string& text) {
        record->reminders.push_back(text);
    };
    screens.showReferenceImage = [record](const std::filesystem::path&, const std::string& name) {
        // A refused picture is not listed as viewed. The false tells the caller that nothing was
        // shown, and the cards flow then announces the file by its card.
        if (record->viewerRefuses) return false;
        record->viewed.push_back(name);
        return true;
    };
    screens.announceFile = [record](const std::filesystem::path&, const std::string& name) {
        record->announced.push_back(name);
    };
    // Returns at once without an answer; the student's reply happens when the test calls
    // pairingSubmit or pairingLater.
    screens.showPairing = [record](const PairRequestInfo& request, PairingPrompt::Submit submit,
                                   std::function<void()> onLater) {
        record->pairingShown.push_back(request);
        record->pairingSubmit = std::move(submit);
        record->pairingLater = std::move(onLater);
    };
    screens.closePairing = [record] {
        ++record->pairingCloses;
    };
    screens.showTrustedTeachers = [record](bool adminLocked, std::optional<std::string> key,
                                           std::function<void()> onRemoved) {
        ++record->trustedShown;
        record->trustedAdminLocked = adminLocked;
        record->trustedCurrentKey = std::move(key);
        record->trustedRemoved = std::move(onRemoved);
    };
    // Answers within the call, like a modal dialog. Unless the test sets profileAnswer, the result
    // is empty and no entry comes back.
    screens.editProfile = [record](const ProfileEntry& current) {
        record->profileShown = current;
        return record->profileAnswer;
    };
    // Notes the folder and writes no picture, so a test must not look for files there.
    screens.writeSnapshots = [record](const std::filesystem::path& folder) {
        record->snapshotFolders.push_back(folder);
    };
    // Holds the queue by reference but the record by shared_ptr, so the count stays usable for as
    // long as the function exists.
    screens.makeLayer = [record, &mainQueue] {
        ++record->layersMade;
        return std::make_shared<DisplayLayer>(mainQueue);
    };
    return screens;
}

}  // namespace sonorvale::student::testing
