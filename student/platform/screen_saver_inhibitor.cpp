/*
 * Keeps the display awake in one of two ways: an Inhibit call on the bus, or, when the bus is not
 * connected or the call fails, an own X connection with DPMS off and a timer that resets the X
 * screen saver. Answers from the bus arrive later, so each is checked against wanted_ and request_
 * before it takes effect. release undoes whichever way was in use.
 */
#include "student/platform/screen_saver_inhibitor.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "student/platform/log_categories.hpp"

// Xlib last: its macros (Bool, Status, None) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace sonorvale::student {
namespace {

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString applicationName = QStringLiteral("澄岚课堂同屏学生端");

}  // namespace

DesktopScreenSaverInhibitor::DesktopScreenSaverInhibitor(QDBusConnection bus)
    : bus_(std::move(bus)) {
    resetTimer_.setInterval(resetInterval);
    QObject::connect(&resetTimer_, &QTimer::timeout, &resetTimer_, [this] {
        if (!display_) return;
        XResetScreenSaver(display_);
        // Xlib buffers requests, and nothing else on this connection would send the reset between
        // two ticks.
        XFlush(display_);
    });
}

DesktopScreenSaverInhibitor::~DesktopScreenSaverInhibitor() {
    release();
}

void DesktopScreenSaverInhibitor::inhibit(const QString& reason) {
    // A repeated call changes nothing; its reason is dropped.
    if (wanted_) return;
    wanted_ = true;
    ++request_;
    if (bus_.isConnected()) {
        inhibitOverBus(reason);
    } else {
        startXKeepAwake();
    }
}

void DesktopScreenSaverInhibitor::inhibitOverBus(const QString& reason) {
    auto message =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Inhibit"));
    message << applicationName << reason;
    // calls_ owns the watcher and is the connection's context, so no answer reaches the lambda
    // once this object is gone.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), &calls_);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, &calls_, [this, watcher, request = request_] {
            watcher->deleteLater();
            QDBusPendingReply<std::uint32_t> reply = *watcher;
            if (reply.isError()) {
                qCInfo(lcScreens) << "no desktop screen saver service:" << reply.error().message();
                // A stale failure needs no undoing, and must not start the fallback for a request
                // already released.
                if (request == request_ && wanted_) startXKeepAwake();
                return;
            }
            // With inhibit, release, inhibit, request_ goes 1, 2, 3: the first answer carries 1,
            // so its cookie is handed back although wanted_ is true again.
            if (request != request_ || !wanted_) {
                uninhibitOverBus(reply.value());  // released before the answer
                return;
            }
            cookie_ = reply.value();
        });
}

void DesktopScreenSaverInhibitor::uninhibitOverBus(std::uint32_t cookie) {
    auto message =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("UnInhibit"));
    message << cookie;
    bus_.send(message);
}

void DesktopScreenSaverInhibitor::release() {
    if (!wanted_) return;
    wanted_ = false;
    ++request_;
    // Without a cookie the answer may still be on its way; the new request_ makes its handler hand
    // the cookie back.
    if (cookie_) uninhibitOverBus(*cookie_);
    cookie_.reset();
    stopXKeepAwake();
}

void DesktopScreenSaverInhibitor::startXKeepAwake() {
    if (display_) return;
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        qCWarning(lcScreens) << "cannot keep the display awake: no X display";
        return;
    }
    int event = 0, error = 0;
    dpmsWasEnabled_ = false;
    if (DPMSQueryExtension(display_, &event, &error) && DPMSCapable(display_)) {
        CARD16 level = 0;
        BOOL enabled = 0;
        // Noted only when DPMS was on, so that release does not switch it on for someone who had
        // it off.
        if (DPMSInfo(display_, &level, &enabled) && enabled) {
            dpmsWasEnabled_ = true;
            DPMSDisable(display_);
        }
    }
    XResetScreenSaver(display_);
    XFlush(display_);
    resetTimer_.start();
}

void DesktopScreenSaverInhibitor::stopXKeepAwake() {
    resetTimer_.stop();
    if (!display_) return;
    if (dpmsWasEnabled_) DPMSEnable(display_);
    // Waits until the server has handled the DPMS request before the connection closes; 0 keeps
    // queued events.
    XSync(display_, 0);
    XCloseDisplay(display_);
    display_ = nullptr;
    dpmsWasEnabled_ = false;
}

}  // namespace sonorvale::student
