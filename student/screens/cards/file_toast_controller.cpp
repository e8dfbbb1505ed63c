/*
 * Runs the toast from arrival to dismissal: show stores the path, fills and places the window,
 * notes the time and starts a single-shot timer that leads to tick. The timeout and the three
 * buttons all end in hide, which stops the timer but keeps the window and the path. The clock, not
 * the timer, decides when the time is up.
 */
#include "student/screens/cards/file_toast_controller.hpp"

#include "student/screens/cards/file_toast_window.hpp"

namespace sonorvale::student {

FileToastController::FileToastController(FileActions actions, CardClock clock,
                                         ScreenAreaProvider area)
    : actions_(std::move(actions)),
      clock_(std::move(clock)),
      area_(std::move(area)),
      window_([](bool translucent) { return std::make_unique<FileToastWindow>(translucent); }) {
    dismissTimer_.setSingleShot(true);
    dismissTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&dismissTimer_, &QTimer::timeout, &dismissTimer_, [this] { tick(); });
}

FileToastController::~FileToastController() = default;

// On a 1920 by 1080 area at the origin, the 356 pixel wide card gets x = 1920 - 356 - 20 = 1544
// and y = 20.
QPoint FileToastController::placement(const QRect& area, const QSize& window) {
    return {area.x() + area.width() - window.width() - edgeDistance, area.y() + edgeDistance};
}

void FileToastController::buildIfNeeded() {
    if (!window_.buildForDisplay()) return;
    window()->onOpen = [this] {
        openFile();
    };
    window()->onReveal = [this] {
        openFolder();
    };
    window()->onClose = [this] {
        closeToast();
    };
}

void FileToastController::show(const std::filesystem::path& file, const QString& name) {
    file_ = file;
    buildIfNeeded();
    window()->setFileName(name);
    auto area = area_();
    if (!area) return;
    window()->move(placement(*area, window()->size()));
    window()->show();
    window()->raise();
    showing_ = true;
    shownAt_ = clock_();
    dismissTimer_.start(visibleFor);
}

void FileToastController::tick() {
    if (!showing_) return;
    // If the timer fires at 7.9 s, 100 ms remain and it is started again for that long. Rounding
    // up keeps a rest of 0.4 ms from becoming a 0 ms timer.
    const auto remaining = visibleFor - (clock_() - shownAt_);
    if (remaining <= std::chrono::steady_clock::duration::zero()) {
        hide();
        return;
    }
    // The timer and the clock may disagree by a little; look again when the clock says so.
    dismissTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(remaining));
}

void FileToastController::openFile() {
    if (file_ && actions_.open) actions_.open(*file_);
    hide();
}

void FileToastController::openFolder() {
    if (file_ && actions_.reveal) actions_.reveal(*file_);
    hide();
}

void FileToastController::closeToast() {
    hide();
}

void FileToastController::hide() {
    dismissTimer_.stop();
    showing_ = false;
    // closeToast can be called before the first show, when there is no window yet.
    if (window()) window()->hide();
}

}  // namespace sonorvale::student
