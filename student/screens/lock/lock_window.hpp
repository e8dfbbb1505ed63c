#pragma once
// One screen's window of the presentation lock: black, frameless, above every other window
// (override-redirect, so no window manager moves or decorates it), covering the screen, with
// the teacher's picture, the status badge in the middle and the watermark in the corner. On
// Wayland, where a program cannot place its windows, it is a full-screen window on its
// screen's output, with the compositor's shortcuts inhibited where it offers that.

#include <QLabel>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "student/platform/shortcuts_inhibition.hpp"
#include "student/screens/lock/lock_status_badge.hpp"

namespace sonorvale::student {

// Main thread only.
class LockWindow : public QWidget {
  public:
    // Covers `screen` (global coordinates). On Wayland, `inhibitShortcuts` (if any) asks the
    // compositor for its bindings whenever the window is shown.
    explicit LockWindow(const QRect& screen, ShortcutsInhibition::Factory inhibitShortcuts = {});

    // Shows `picture` (a display layer's widget) filling the window. The window does not
    // own it: releasePicture() hands it back before the window goes.
    void setPicture(QWidget* picture);
    void releasePicture();
    void setScreenGeometry(const QRect& screen);
    // Shows the window over its screen.
    void present();

    // The compositor's answer for this window; nullopt while it has no inhibition (hidden,
    // not on Wayland, or none to have).
    std::optional<ShortcutsInhibition::State> shortcutsInhibited() const;
    // Called whenever that answer changes.
    std::function<void()> onShortcutsInhibitedChanged;

    // The watermark says whether keyboard and mouse are locked, which a session that covers
    // the screens without locking input (Wayland without the compositor's consent) does not.
    void setInputLocked(bool locked);

    LockStatusBadge* badge() const { return badge_; }
    QLabel* watermark() const { return watermark_; }

    // Places the picture, the badge, the watermark and `panel` (if any, centred) for the
    // window's size; also done at every resize.
    void arrange(QWidget* panel = nullptr);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* picture_ = nullptr;
    LockStatusBadge* badge_;
    QLabel* watermark_;
    QWidget* panel_ = nullptr;
    ShortcutsInhibition::Factory inhibitShortcuts_;
    std::unique_ptr<ShortcutsInhibition> shortcutsInhibition_;
};

}  // namespace sonorvale::student
