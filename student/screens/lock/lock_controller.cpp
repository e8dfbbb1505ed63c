/*
 * Raises and lowers the lock: lock() builds a window and a layer per screen, installs an
 * application-wide event filter and takes the grab, the key guard and the stacking watch, which
 * unlock() gives back. While locked, key and mouse events get their verdict from LockInputFilter;
 * the emergency combination posts the opening of the panel, and a matching password ends in
 * onEmergencyUnlock, whose receiver does the unlocking. `windows_` and `layers_` run in parallel,
 * and index 0 carries the panel and the grab. Badges are drawn from stored state by
 * refreshBadges(), so a change is stored first and refreshed after.
 */
#include "student/screens/lock/lock_controller.hpp"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "core/config/unlock_password.hpp"
#include "student/platform/log_categories.hpp"
#include "student/screens/lock/lock_input_filter.hpp"
#include "student/screens/window/snapshot.hpp"

namespace sonorvale::student {

LockController::LockController(MainQueue& mainQueue, LockServices services)
    : LockController(mainQueue, std::move(services), Options{}) {}

// `attempts_` takes its clock from `options_`, not from the moved-from parameter, which works
// because `options_` is declared before it.
LockController::LockController(MainQueue& mainQueue, LockServices services, Options options)
    : mainQueue_(mainQueue),
      services_(std::move(services)),
      options_(std::move(options)),
      attempts_(options_.clock) {
    panelTimer_.setSingleShot(true);
    QObject::connect(&panelTimer_, &QTimer::timeout, this, [this] { closeUnlockPanel(); });
    blockTimer_.setSingleShot(true);
    QObject::connect(&blockTimer_, &QTimer::timeout, this, [this] {
        // The block is measured by the clock in `options_`, so the timer can fire while some of it
        // remains and is then armed again. Rounding up matters: 0.4 ms left would truncate to 0 ms
        // and fire at once over and over, while ceil waits 1 ms.
        if (attempts_.blocked()) {
            blockTimer_.start(
                std::chrono::ceil<std::chrono::milliseconds>(attempts_.remainingBlock()));
            return;
        }
        blockNotice_ = false;
        refreshBadges();
    });
    if (services_.stacking) {
        services_.stacking->onRestacked = [this] {
            if (onRaised) onRaised();
        };
    }
    if (qGuiApp) {
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen*) {
            if (locked_) screensChanged();
        });
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen*) {
            // The removed screen is still in Qt's list during this signal.
            mainQueue_.post([this, alive = std::weak_ptr<int>(alive_)] {
                // Checked when the work runs, not when it is posted: by then the controller may be
                // destroyed or the lock down.
                if (!alive.expired() && locked_) screensChanged();
            });
        });
        QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen*) {
            if (locked_) screensChanged();
        });
    }
}

LockController::~LockController() {
    onInputLockChanged = nullptr;  // the application's flows may already be gone
    unlock();
    // unlock() returns early when the lock is down, so the windows are cleared here as well; after
    // a real unlock the lists are already empty and this does nothing.
    destroyWindows();
    // Nothing of the lock is delivering an event any more: what waits to go, goes now.
    for (auto& object : retired_) delete object.data();
}

// Entries whose object the event loop has already deleted are null and are dropped first, so the
// list does not grow from lock to lock. The same QPointer keeps the destructor from deleting an
// object twice.
void LockController::retire(QObject* object) {
    std::erase_if(retired_, [](const QPointer<QObject>& gone) { return gone.isNull(); });
    retired_.emplace_back(object);
    object->deleteLater();
}

bool LockController::inputLockActive() const {
    if (!locked_) return false;
    // Without grabs (Wayland) the lock windows hold what the session allows.
    return services_.inputGrab ? services_.inputGrab->held() : inputLocked();
}

bool LockController::inputControlTrusted() const {
    return services_.inputControlTrusted && services_.inputControlTrusted();
}

void LockController::lock(std::shared_ptr<DisplayLayer> primary) {
    if (locked_) return;
    locked_ = true;
    buildWindows(std::move(primary));
    // Installed before the windows are shown, so that input arriving with them is already
    // filtered.
    qApp->installEventFilter(this);
    showWindows();
    hideCursor();
    const bool trusted = inputControlTrusted();
    // windowHandle() is null until a widget has its native window, so the grab and the stacking
    // watch come after showWindows().
    if (trusted && !windows_.empty() && services_.inputGrab)
        services_.inputGrab->grab(windows_.front()->windowHandle());
    if (trusted && services_.keyGuard) services_.keyGuard->engage();
    if (services_.screenSaver) services_.screenSaver->inhibit(inhibitReason);
    keepOnTop();
    followScreenSignals();
    showStatus(waitingText);
}

void LockController::unlock() {
    if (!locked_) return;
    // Cleared first, so that closeUnlockPanel() does not hide the cursor again and a screen change
    // still waiting in the queue finds nothing to do.
    locked_ = false;
    qApp->removeEventFilter(this);
    if (services_.inputGrab) services_.inputGrab->release();
    closeUnlockPanel();
    if (services_.keyGuard) services_.keyGuard->release();
    showCursor();
    if (services_.stacking) services_.stacking->stop();
    for (auto& connection : screenConnections_) QObject::disconnect(connection);
    screenConnections_.clear();
    destroyWindows();
    // With the windows gone nothing counts as refused any more, so an earlier refusal is withdrawn
    // here and reported through onInputLockChanged.
    followShortcutsInhibition();
    if (services_.screenSaver) services_.screenSaver->release();
    attempts_.reset();
    blockTimer_.stop();
    blockNotice_ = false;
    panelRequested_ = false;
}

// Without a screen service, or with an empty screen list, no window is made and the lock is up
// with nothing to show; code that needs the first window tests for that.
void LockController::buildWindows(std::shared_ptr<DisplayLayer> primary) {
    const std::vector<QRect> screens =
        services_.screens ? services_.screens() : std::vector<QRect>{};
    for (std::size_t i = 0; i < screens.size(); ++i) {
        LockWindow* window = makeWindow(screens[i]);
        // With a primary layer and three screens, window 0 shows the primary and windows 1 and 2
        // get layers of their own; without one, window 0 gets a new layer too.
        std::shared_ptr<DisplayLayer> layer =
            (i == 0 && primary)
                ? primary
                : std::make_shared<DisplayLayer>(mainQueue_, nullptr, options_.layerClock);
        layer->setVideoGravity(VideoGravity::resizeAspect);
        window->setPicture(layer->widget());
        windows_.push_back(window);
        layers_.push_back(std::move(layer));
    }
    refreshBadges();
}

LockWindow* LockController::makeWindow(const QRect& screen) {
    auto* window = new LockWindow(screen, services_.inhibitShortcuts);
    window->onShortcutsInhibitedChanged = [this] {
        followShortcutsInhibition();
    };
    return window;
}

// Judged afresh from all windows: one `inactive` among three counts as refused, and other states
// do not. The result is stored before the callback, so inputLocked() already gives the new answer
// there, and an unchanged result calls nobody.
void LockController::followShortcutsInhibition() {
    const bool refused = std::ranges::any_of(windows_, [](const LockWindow* window) {
        return window->shortcutsInhibited() == ShortcutsInhibition::State::inactive;
    });
    if (refused == shortcutsRefused_) return;
    shortcutsRefused_ = refused;
    refreshBadges();
    if (onInputLockChanged) onInputLockChanged();
}

void LockController::destroyWindows() {
    closeUnlockPanel();
    for (LockWindow* window : windows_) {
        // Qt deletes child widgets with their parent, and a layer may be shared beyond `layers_`,
        // so the picture leaves the window before the window is retired.
        window->releasePicture();
        window->hide();
        retire(window);
    }
    windows_.clear();
    layers_.clear();
}

void LockController::showWindows() {
    // Mapped last, they start on top; the stacking watch keeps them there.
    for (LockWindow* window : windows_) window->present();
    if (!windows_.empty()) windows_.front()->activateWindow();
}

void LockController::keepOnTop() {
    if (!services_.stacking || windows_.empty()) return;
    std::vector<QWindow*> windows;
    for (LockWindow* window : windows_) windows.push_back(window->windowHandle());
    std::vector<QWindow*> above;
    // A widget deleted since allowAbove() reads as null here, and one without a native window has
    // no handle yet; both are left out of this stacking.
    for (const auto& widget : allowedAbove_)
        if (widget && widget->windowHandle()) above.push_back(widget->windowHandle());
    services_.stacking->keepOnTop(std::move(windows), std::move(above));
}

void LockController::restack() {
    if (locked_) keepOnTop();
}

void LockController::allowAbove(QWidget* window) {
    if (!window) return;
    allowedAbove_.emplace_back(window);
    if (locked_) keepOnTop();
}

void LockController::followScreenSignals() {
    // The old connections go first: a screen that stayed would otherwise be connected twice and
    // run screensChanged() twice for one change.
    for (auto& connection : screenConnections_) QObject::disconnect(connection);
    screenConnections_.clear();
    for (QScreen* screen : QGuiApplication::screens())
        screenConnections_.push_back(QObject::connect(screen, &QScreen::geometryChanged, this,
                                                      [this](const QRect&) { screensChanged(); }));
}

void LockController::screensChanged() {
    if (!locked_) return;
    const std::vector<QRect> screens =
        services_.screens ? services_.screens() : std::vector<QRect>{};
    // Compared before the loops below alter `windows_`. Going from two screens to one is a change;
    // a new resolution on the same two is not, and onLayersChanged then stays silent.
    const bool layersChange = screens.size() != windows_.size();
    // Windows are kept by position, so the first one (with the grabs, the panel and the
    // primary layer) stays whenever a first screen remains.
    while (windows_.size() > screens.size()) {
        windows_.back()->releasePicture();
        windows_.back()->hide();
        // The panel sits in the first window, so it is affected just when that one goes. It is
        // closed while the window is still listed, because closeUnlockPanel() rearranges the first
        // window.
        if (windows_.size() == 1) closeUnlockPanel();
        retire(windows_.back());
        windows_.pop_back();
        layers_.pop_back();
    }
    // A window just removed may have been the one refused, so the answer is worked out again from
    // those left.
    followShortcutsInhibition();
    for (std::size_t i = 0; i < windows_.size(); ++i) windows_[i]->setScreenGeometry(screens[i]);
    for (std::size_t i = windows_.size(); i < screens.size(); ++i) {
        LockWindow* window = makeWindow(screens[i]);
        auto layer = std::make_shared<DisplayLayer>(mainQueue_, nullptr, options_.layerClock);
        window->setPicture(layer->widget());
        window->present();
        windows_.push_back(window);
        layers_.push_back(std::move(layer));
    }
    refreshBadges();
    const bool trusted = inputControlTrusted();
    // With no screen left there is no window to grab for, but `locked_` stays true, and a screen
    // that comes back gets a window and the grab again.
    if (services_.inputGrab && windows_.empty()) services_.inputGrab->release();
    if (trusted && !windows_.empty() && services_.inputGrab)
        services_.inputGrab->grab(windows_.front()->windowHandle());
    keepOnTop();
    followScreenSignals();
    if (layersChange && onLayersChanged) onLayersChanged(layers_);
}

void LockController::showStatus(const QString& text) {
    statusText_ = text;
    statusVisible_ = true;
    refreshBadges();
}

void LockController::hideStatus() {
    statusText_.clear();
    statusVisible_ = false;
    refreshBadges();
}

// The block notice wins over the status without overwriting it: a status set or hidden meanwhile
// is kept, and appears or stays away once `blockNotice_` is cleared. Just the first window is
// arranged around the panel.
void LockController::refreshBadges() {
    const QString text = blockNotice_ ? tooManyAttemptsText : statusText_;
    const bool visible = blockNotice_ || statusVisible_;
    const bool inputIsLocked = inputLocked();
    for (LockWindow* window : windows_) {
        window->setInputLocked(inputIsLocked);
        window->badge()->setText(text);
        window->badge()->setVisible(visible);
        window->arrange(window == windows_.front() ? panel_ : nullptr);
    }
}

void LockController::showUnlockPanel() {
    // Reset ahead of the early returns; otherwise one refused opening would make filterKey()
    // ignore the combination from then on.
    panelRequested_ = false;
    if (!locked_ || panel_ || windows_.empty()) return;
    // During a block the request puts up the notice instead of the panel; `blockTimer_`, started
    // when the block began, takes it down.
    blockNotice_ = attempts_.blocked();
    refreshBadges();
    if (blockNotice_) return;
    LockWindow* first = windows_.front();
    panel_ = new UnlockPanel(first);
    panel_->onSubmit = [this](const QString& typed) {
        submitPassword(typed);
    };
    panel_->onCancel = [this] {
        closeUnlockPanel();
    };
    first->arrange(panel_);
    panel_->show();
    showCursor();
    // snapshotForTest() comes here with a window it has not presented, and then neither focus nor
    // timeout is wanted. The timeout runs from the opening and is not extended by typing: 30000 ms
    // by default.
    if (first->isVisible()) {
        first->activateWindow();
        panel_->focusPassword();
        panelTimer_.start(options_.panelTimeout);
    }
}

void LockController::closeUnlockPanel() {
    panelTimer_.stop();
    if (panel_) {
        // Deleted later: this may run from one of the panel's own buttons.
        panel_->onSubmit = nullptr;
        panel_->onCancel = nullptr;
        // The panel object lives on until the event loop deletes it, so the typed text is emptied
        // now.
        panel_->passwordField()->clear();
        panel_->hide();
        panel_->setParent(nullptr);  // outlives its window until deleted
        retire(panel_);
        panel_ = nullptr;
        if (!windows_.empty()) windows_.front()->arrange(nullptr);
        if (locked_) hideCursor();
    }
}

void LockController::submitPassword(const QString& typed) {
    if (!panel_) return;
    if (UnlockPassword::matches(typed.toStdString(), unlockPassword_)) {
        attempts_.reset();
        blockNotice_ = false;
        closeUnlockPanel();
        refreshBadges();
        if (onEmergencyUnlock) onEmergencyUnlock();
        return;
    }
    // True when this failure starts a block: the panel closes and the notice takes its place. A
    // wrong password before that leaves the panel open for another try.
    if (attempts_.recordFailure()) {
        qCInfo(lcScreens) << "unlock panel closed after" << UnlockAttempts::maxFailures
                          << "wrong passwords in a row";
        closeUnlockPanel();
        blockNotice_ = true;
        refreshBadges();
        blockTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(attempts_.remainingBlock()));
        return;
    }
    panel_->showWrongPassword();
}

// Qt keeps override cursors on a stack, so each one set needs one restore. The flag keeps the
// pairs balanced however often either method is called.
void LockController::hideCursor() {
    if (cursorHidden_) return;
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    cursorHidden_ = true;
}

void LockController::showCursor() {
    if (!cursorHidden_) return;
    QGuiApplication::restoreOverrideCursor();
    cursorHidden_ = false;
}

// Installed on the application object, it sees an event before its receiver does, and returning
// true ends the delivery. Touch, tablet, gesture and context-menu events are dropped even over the
// open panel; types not named here, such as painting and timers, go on.
bool LockController::eventFilter(QObject* receiver, QEvent* event) {
    if (!locked_) return false;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return filterKey(receiver, event);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            return filterPointer(event);
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::NativeGesture:
        case QEvent::Gesture:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
    }
}

bool LockController::filterKey(QObject* receiver, QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    // ShortcutOverride comes ahead of the key press and counts as a press. For the emergency
    // combination its verdict is openPanel, not swallow, so it goes on, and the KeyPress that
    // follows opens the panel.
    const bool press = event->type() != QEvent::KeyRelease;
    const auto verdict =
        LockInputFilter::key(key->key(), key->modifiers(), press, panel_ != nullptr);
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepted, the key goes on as a plain key press (decided below) and never
        // triggers a shortcut of the program.
        event->accept();
        return verdict == LockInputFilter::Verdict::swallow;
    }
    if (verdict == LockInputFilter::Verdict::openPanel) {
        // Opened from the queue, not from inside the key's delivery.
        if (event->type() == QEvent::KeyPress && !panelRequested_) {
            panelRequested_ = true;
            mainQueue_.post([this, alive = std::weak_ptr<int>(alive_)] {
                if (!alive.expired()) showUnlockPanel();
            });
        }
        return true;
    }
    if (verdict == LockInputFilter::Verdict::swallow) return true;
    // While the panel is open every key it lets through is the password's, whichever window
    // has the keyboard: on two screens the compositor may hand the keyboard to the panel's
    // window only after the first keys, and no other window of the program may take them.
    // (Within the panel's window the field has the focus; keys it leaves go up to its
    // parents and must not come back to it.)
    auto* widget = qobject_cast<QWidget*>(receiver);
    // The event sent to the field passes through this filter again. Its receiver is then inside
    // the panel's window, so the test fails and the key is delivered instead of being forwarded in
    // a loop.
    if (panel_ && widget && widget->window() != panel_->window()) {
        QCoreApplication::sendEvent(panel_->passwordField(), event);
        return true;
    }
    return false;
}

bool LockController::filterPointer(QEvent* event) {
    using LockInputFilter::PointerEvent;
    if (event->type() == QEvent::Wheel) return true;
    auto* mouse = static_cast<QMouseEvent*>(event);
    PointerEvent kind = PointerEvent::other;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            kind = PointerEvent::press;
            break;
        case QEvent::MouseButtonRelease:
            kind = PointerEvent::release;
            break;
        case QEvent::MouseMove:
            // A move with a button held is a drag, which is bound to the panel's area, while a
            // plain move is not.
            kind = mouse->buttons() == Qt::NoButton ? PointerEvent::move : PointerEvent::drag;
            break;
        default:
            break;
    }
    std::optional<QRect> panel;
    // Converted to global coordinates because the event may belong to another window than the
    // panel's; without a panel the empty optional makes the verdict swallow.
    if (panel_) panel = QRect(panel_->mapToGlobal(QPoint(0, 0)), panel_->size());
    const auto verdict = LockInputFilter::pointer(kind, mouse->globalPosition().toPoint(), panel);
    return verdict == LockInputFilter::Verdict::swallow;
}

void LockController::snapshotForTest(const QString& dir) {
    // Building on top of a running lock would mix its windows with these, and the cleanup below
    // would destroy both.
    if (locked_) return;
    buildWindows(nullptr);
    if (!windows_.empty()) {
        LockWindow* first = windows_.front();
        showStatus(waitingText);
        first->arrange(nullptr);
        Snapshot::write(*first, QDir(dir).filePath(QStringLiteral("lock_waiting.png")));
        // showUnlockPanel() refuses unless locked, so the flag is raised for its sake alone; no
        // filter, grab or key guard is set up.
        locked_ = true;
        showUnlockPanel();
        if (panel_) panel_->showWrongPassword();
        first->arrange(panel_);
        Snapshot::write(*first, QDir(dir).filePath(QStringLiteral("lock_unlock_panel.png")));
        // Lowered before the panel closes, or closeUnlockPanel() would hide the cursor and no
        // unlock() would follow to show it again.
        locked_ = false;
        closeUnlockPanel();
    }
    hideStatus();
    destroyWindows();
}

}  // namespace sonorvale::student
