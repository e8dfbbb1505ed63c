/*
 * Covers one screen with a black window and stacks the picture, the badge, the watermark and an
 * optional panel on it. Geometry changes and resizes end in arrange(), which recomputes the
 * children's places from the window's size and remembers the panel for the next resize. On
 * Wayland, present() also obtains the shortcut inhibition, which lives until the window is hidden;
 * showing it again asks for a new one.
 */
#include "student/screens/lock/lock_window.hpp"

#include <QGuiApplication>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>

#include "student/platform/wayland_registry.hpp"
#include "student/screens/window/x11_window_hints.hpp"

namespace sonorvale::student {

LockWindow::LockWindow(const QRect& screen, ShortcutsInhibition::Factory inhibitShortcuts)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      badge_(new LockStatusBadge(this)),
      watermark_(new QLabel(this)),
      inhibitShortcuts_(std::move(inhibitShortcuts)) {
    // Closing only hides the window; its owner decides when it is deleted.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setWindowTitle(QStringLiteral("课堂同屏演示"));
    // The reminder card floats above the lock, see-through where a compositor runs.
    X11WindowHints::keepComposited(*this);

    QFont font = watermark_->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    watermark_->setFont(font);
    QPalette faint = watermark_->palette();
    faint.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.42f));
    watermark_->setPalette(faint);
    setInputLocked(true);
    badge_->hide();

    // Comes last because it runs arrange(), which needs the badge and the watermark.
    setScreenGeometry(screen);
}

void LockWindow::setInputLocked(bool locked) {
    watermark_->setText(locked ? QStringLiteral("澄岚课堂同屏 · 教师演示中（键鼠已锁定）")
                               : QStringLiteral("澄岚课堂同屏 · 教师演示中（键鼠未锁定）"));
    watermark_->adjustSize();
}

void LockWindow::setScreenGeometry(const QRect& screen) {
    setGeometry(screen);
    if (WaylandRegistry::qtRunsOnWayland()) {
        // The output is chosen when the window is shown full screen: a window moved to
        // another output is shown again there.
        QScreen* target = QGuiApplication::screenAt(screen.center());
        // screenAt() gives null when the centre lies on no screen; the window then keeps the
        // output it has.
        if (target && target != this->screen()) {
            const bool shown = isVisible();
            // Hiding drops the old inhibition through hideEvent(), so present() asks for one on
            // the new output.
            if (shown) hide();
            setScreen(target);
            if (shown) present();
        }
    }
    arrange(panel_);
}

void LockWindow::present() {
    if (WaylandRegistry::qtRunsOnWayland())
        showFullScreen();
    else
        show();
    // windowHandle() is sure to exist only once the window has been shown, hence the order. A
    // repeated present() keeps an inhibition that still covers this handle.
    if (!inhibitShortcuts_ ||
        (shortcutsInhibition_ && shortcutsInhibition_->covers(windowHandle())))
        return;
    shortcutsInhibition_ = inhibitShortcuts_(windowHandle());
    if (shortcutsInhibition_) {
        shortcutsInhibition_->onChanged = [this] {
            if (onShortcutsInhibitedChanged) onShortcutsInhibitedChanged();
        };
    }
    // Watchers are told here even if the factory gave null, as onChanged reports later changes
    // only.
    if (onShortcutsInhibitedChanged) onShortcutsInhibitedChanged();
}

std::optional<ShortcutsInhibition::State> LockWindow::shortcutsInhibited() const {
    if (!shortcutsInhibition_) return std::nullopt;
    return shortcutsInhibition_->state();
}

void LockWindow::hideEvent(QHideEvent* event) {
    // A window moved to another output is shown again at once, with a new inhibition: its
    // watchers hear of the new one then.
    shortcutsInhibition_.reset();
    QWidget::hideEvent(event);
}

void LockWindow::setPicture(QWidget* picture) {
    if (picture_ == picture) return;
    releasePicture();
    picture_ = picture;
    if (!picture_) return;
    picture_->setParent(this);
    // setParent() hides a widget, so it is lowered beneath the badge and then shown explicitly.
    picture_->lower();
    picture_->show();
    arrange(panel_);
}

void LockWindow::releasePicture() {
    if (!picture_) return;
    picture_->hide();
    // Without a parent the picture survives this window's destruction.
    picture_->setParent(nullptr);
    picture_ = nullptr;
}

void LockWindow::arrange(QWidget* panel) {
    // Null, the default, makes the window forget its panel, though it does not hide it.
    panel_ = panel;
    const QRect area = rect();
    if (picture_) picture_->setGeometry(area);
    badge_->adjustSize();
    // In a 1920x1080 window a 200x60 badge goes to (959 - 99, 539 - 29) = (860, 510).
    badge_->move(area.center() - badge_->rect().center());
    watermark_->adjustSize();
    // right() and bottom() name the last pixel inside, so 1 is added to reach the edge: a
    // watermark 300 wide in a 1920 wide window starts at 1604.
    watermark_->move(area.right() + 1 - 16 - watermark_->width(),
                     area.bottom() + 1 - 10 - watermark_->height());
    if (panel_) {
        panel_->adjustSize();
        panel_->move(area.center() - panel_->rect().center());
        panel_->raise();
    }
    badge_->raise();
    watermark_->raise();
    if (panel_) panel_->raise();
}

void LockWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(panel_);
}

}  // namespace sonorvale::student
