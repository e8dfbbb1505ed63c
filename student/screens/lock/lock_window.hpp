#pragma once
// One screen's window of the presentation lock: black, frameless, above every other window
// (override-redirect, so no window manager moves or decorates it), covering the screen, with
// the teacher's picture, the status badge in the middle and the watermark in the corner.

#include <QLabel>
#include <QRect>
#include <QWidget>

#include "student/screens/lock/lock_status_badge.hpp"

namespace sonorvale::student {

// Main thread only.
class LockWindow : public QWidget {
  public:
    // Covers `screen` (global coordinates).
    explicit LockWindow(const QRect& screen);

    // Shows `picture` (a display layer's widget) filling the window. The window does not
    // own it: releasePicture() hands it back before the window goes.
    void setPicture(QWidget* picture);
    void releasePicture();
    void setScreenGeometry(const QRect& screen);

    LockStatusBadge* badge() const { return badge_; }
    QLabel* watermark() const { return watermark_; }

    // Places the picture, the badge, the watermark and `panel` (if any, centred) for the
    // window's size; also done at every resize.
    void arrange(QWidget* panel = nullptr);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* picture_ = nullptr;
    LockStatusBadge* badge_;
    QLabel* watermark_;
    QWidget* panel_ = nullptr;
};

}  // namespace sonorvale::student
