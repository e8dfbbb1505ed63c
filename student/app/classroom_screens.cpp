/*
 * Builds the student's desktop screens and hands them out as one ClassroomScreens value, made of a
 * lock, a presenter and a set of callables. The callables hide the controllers behind plain
 * strings and paths, converting to Qt strings on the way. Card controllers and windows are kept
 * alive by the callables that share them, while the lock and the presenter belong to the returned
 * value and are reached through raw pointers. The Lock adapter joins the lock controller to the
 * reminder, so that a reminder can appear over a locked screen.
 */
#include "student/app/classroom_screens.hpp"

#include <QString>

#include "core/ui/tolma_prefs.hpp"
#include "student/platform/qt_strings.hpp"
#include "student/screens/cards/card_samples.hpp"
#include "student/screens/cards/file_actions.hpp"
#include "student/screens/cards/file_toast_controller.hpp"
#include "student/screens/cards/reminder_controller.hpp"
#include "student/screens/cards/reminder_window.hpp"
#include "student/screens/lock/lock_controller.hpp"
#include "student/screens/presentation/window_presenter.hpp"
#include "student/screens/reference/reference_image_controller.hpp"
#include "student/screens/trust/trusted_teachers_window.hpp"
#include "student/screens/window/snapshot.hpp"

namespace sonorvale::student {

namespace {

// The lock as the controller drives it. The reminder is the one window allowed above it.
class Lock : public PresentationLock {
  public:
    // Hooks the controller's three callbacks to this object's own. Each handler is looked up when
    // the event comes, so it may be set after construction or left empty. The lambdas hold `this`,
    // so the object must keep its address; it is therefore created on the heap and only its
    // pointer is moved.
    Lock(MainQueue& mainQueue, std::shared_ptr<ReminderController> reminder)
        : lock_(mainQueue, LockServices::linuxDesktop()), reminder_(std::move(reminder)) {
        lock_.onEmergencyUnlock = [this] {
            if (onEmergencyUnlock) onEmergencyUnlock();
        };
        lock_.onLayersChanged = [this](const auto&) {
            if (onLayersChanged) onLayersChanged();
        };
        lock_.onInputLockChanged = [this] {
            if (onInputLockChanged) onInputLockChanged();
        };
    }

    // Shows the reminder, above the lock when it is up (its window exists from the first on).
    void showReminder(const QString& message) {
        reminder_->show(message);
        // The window is registered once, with the first reminder, but the restacking below runs
        // for every reminder.
        if (!reminderAllowedAbove_) {
            lock_.allowAbove(reminder_->window());
            reminderAllowedAbove_ = true;
        }
        lock_.restack();
    }

    void setUnlockPassword(std::string password) override {
        lock_.setUnlockPassword(std::move(password));
    }
    void lock(std::shared_ptr<DisplayLayer> primary) override { lock_.lock(std::move(primary)); }
    void unlock() override { lock_.unlock(); }
    bool locked() const override { return lock_.locked(); }
    bool inputLocked() const override { return lock_.inputLocked(); }
    // Returns a separate list, so later changes to the controller's layers do not show in it. Both
    // iterators must come from the same container.
    std::vector<std::shared_ptr<VideoSink>> layers() const override {
        return {lock_.layers().begin(), lock_.layers().end()};
    }
    void showStatus(const std::string& text) override { lock_.showStatus(qs(text)); }
    void hideStatus() override { lock_.hideStatus(); }

    LockController& controller() { return lock_; }

  private:
    LockController lock_;
    std::shared_ptr<ReminderController> reminder_;
    bool reminderAllowedAbove_ = false;
};

}  // namespace

ClassroomScreens ClassroomScreens::linuxDesktop(MainQueue& mainQueue, DesktopServices& desktop) {
    TolmaPrefs prefs(TolmaPrefs::defaultPath());  // the student's text size for every card
    auto reminder = std::make_shared<ReminderController>();
    auto viewer = std::make_shared<ReferenceImageController>(FileActions::forDesktop(desktop));
    auto toast = std::make_shared<FileToastController>(FileActions::forDesktop(desktop));
    // Shares the reminder controller made above; from here on the lock keeps it alive.
    auto lock = std::make_unique<Lock>(mainQueue, reminder);
    auto presenter = std::make_unique<WindowPresenter>();
    auto pairing = std::make_shared<PairingPrompt>();
    auto trusted = std::make_shared<TrustedTeachersWindow>(TrustedTeachers::defaultPath());

    ClassroomScreens screens;
    // Holds a plain pointer to the lock, taken while the local still owns it. Moving the owner
    // into `screens` below leaves the object where it is, so the pointer stays good, but this
    // callable must not be used once that lock is destroyed.
    screens.showReminder = [lockScreens = lock.get()](const std::string& message) {
        lockScreens->showReminder(qs(message));
    };
    // The lock and the presenter are captured as they really are, the reminder and the viewer from
    // samples. The same lifetime rule holds for both pointers here.
    screens.writeSnapshots = [lockController = &lock->controller(),
                              presenterWindow = presenter.get()](const std::filesystem::path& dir) {
        lockController->snapshotForTest(qs(dir));
        Snapshot::write(*CardSamples::reminderPopup(), qs(dir / "reminder_popup.png"));
        presenterWindow->snapshotForTest(qs(dir / "window_presenter_hand.png"));
        Snapshot::write(*CardSamples::referenceViewer(), qs(dir / "reference_image_viewer.png"));
        PairingPrompt::snapshotForTest(qs(dir));
        TrustedTeachersWindow::snapshotForTest(qs(dir / "trusted_teachers.png"));
    };
    // Has to follow the captures above: after the move the local pointer is null.
    screens.lock = std::move(lock);
    screens.presenter = std::move(presenter);
    // Makes a new layer on each call. The queue is held by reference and must outlive this
    // callable.
    screens.makeLayer = [&mainQueue] {
        return std::make_shared<DisplayLayer>(mainQueue);
    };
    // The viewer's result is reduced to whether it has a value; false lets the caller fall back to
    // announcing the file.
    screens.showReferenceImage = [viewer](const std::filesystem::path& file,
                                          const std::string& name) {
        return viewer->showImage(file, qs(name)).has_value();
    };
    screens.announceFile = [toast](const std::filesystem::path& file, const std::string& name) {
        toast->show(file, qs(name));
    };
    // Shares one prompt with closePairing, so that closing acts on the prompt shown here.
    screens.showPairing = [pairing](const PairRequestInfo& request, PairingPrompt::Submit submit,
                                    std::function<void()> onLater) {
        pairing->show(request, std::move(submit), std::move(onLater));
    };
    screens.closePairing = [pairing] {
        pairing->close();
    };
    // The same window object serves every call, and lives as long as a copy of this callable does.
    screens.showTrustedTeachers = [trusted](bool adminLocked, std::optional<std::string> currentKey,
                                            std::function<void()> onRemoved) {
        trusted->show(adminLocked, std::move(currentKey), std::move(onRemoved));
    };
    screens.editProfile = [](const ProfileEntry& current) {
        return ProfileDialog::ask(current);
    };
    return screens;
}

}  // namespace sonorvale::student
