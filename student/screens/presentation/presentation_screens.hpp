#pragma once
// The two screens a presentation is shown on, as the application's presentation flow drives
// them: the full-screen lock and the floating presenter window. Behind interfaces so that the
// presentation state machine is tested against fakes. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "student/video/display_layer.hpp"

namespace sonorvale::student {

class PresentationLock {
  public:
    virtual ~PresentationLock() = default;
    // The teacher's password that ends the lock from the keyboard (plain or "sha256:" form).
    virtual void setUnlockPassword(std::string password) = 0;
    // Covers every screen, `primary` on the first and layers of their own on the others, and
    // locks keyboard and mouse. Nothing happens when already locked.
    virtual void lock(std::shared_ptr<DisplayLayer> primary) = 0;
    virtual void unlock() = 0;
    virtual bool locked() const = 0;
    // Keyboard and mouse are kept from other programs while locked (the session allows it
    // and the desktop has not refused it); otherwise the lock only covers the screens.
    virtual bool inputLocked() const = 0;
    // The layers on screen, the primary one first; empty when unlocked.
    virtual std::vector<std::shared_ptr<VideoSink>> layers() const = 0;
    // Shows `text` on the status badge of every screen.
    virtual void showStatus(const std::string& text) = 0;
    virtual void hideStatus() = 0;

    // The student entered the teacher's password: the lock has already released itself.
    std::function<void()> onEmergencyUnlock;
    // The screens changed while locked and the lock made new layers: attach `layers()` again.
    std::function<void()> onLayersChanged;
    // inputLocked() changed: the desktop refused the lock its input, or granted it again.
    std::function<void()> onInputLockChanged;
};

class Presenter {
  public:
    virtual ~Presenter() = default;
    // Shows the window (building it when needed) with `primary` in it, without taking the
    // keyboard from the student's program.
    virtual void show(std::shared_ptr<DisplayLayer> primary) = 0;
    // Removes the window and the layer; the next `show` builds a fresh window.
    virtual void hide() = 0;
    virtual bool hasWindow() const = 0;
    virtual void showStatus(const std::string& text) = 0;
    virtual void hideStatus() = 0;
    virtual void setHandRaised(bool raised) = 0;

    std::function<void()> onToggleHand;
};

}  // namespace sonorvale::student
