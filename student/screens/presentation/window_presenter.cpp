#include "student/screens/presentation/window_presenter.hpp"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "student/platform/log_categories.hpp"
#include "student/platform/wayland_registry.hpp"
#include "student/screens/presentation/floating_bar.hpp"
#include "student/screens/window/snapshot.hpp"

namespace sonorvale::student {

namespace {

// Goes away only when the presenter hides it: the student cannot close it. Window managers
// draw a close button all the same (the window asks for none); it minimises the window, so
// it does something the student sees.
class PresenterWindow : public QWidget {
  public:
    std::function<void()> onResized;

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (event->spontaneous()) showMinimized();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (onResized) onResized();
    }
};

// Room left on either side of the presenter bar.
constexpr int barSideRoom = 8;

}  // namespace

WindowPresenter::~WindowPresenter() {
    detachLayer();
}

QRect WindowPresenter::placement(const QRect& available) {
    const QRect area = available.isValid() ? available : QRect(0, 0, 1440, 900);
    const double width = std::min(0.64 * area.width(), 1200.0);
    const double height = width * 9 / 16;
    const QSize size(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    QRect placed(QPoint(), size);
    placed.moveCenter(area.center());
    return placed;
}

void WindowPresenter::buildIfNeeded() {
    if (window_) return;
    auto window = std::make_unique<PresenterWindow>();
    window->onResized = [this] {
        if (bar_) bar_->fitWidth(window_->width() - 2 * barSideRoom);
    };
    window_ = std::move(window);
    window_->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                            Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                            Qt::WindowMaximizeButtonHint);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    if (WaylandRegistry::qtRunsOnWayland()) {
        // A Wayland compositor stacks a normal window as it sees fit: staying on top would
        // need the layer-shell, which Qt's Wayland platform offers no application.
        static bool told = false;
        if (!told)
            qCInfo(lcScreens) << "presenter: a normal window on Wayland, not kept above others";
        told = true;
    }
    window_->setWindowTitle(QStringLiteral("老师的演示"));
    window_->setMinimumSize(480, 270);
    window_->setStyleSheet(QStringLiteral("background: black;"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    window_->setGeometry(placement(screen ? screen->availableGeometry() : QRect()));

    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The picture and the status text share the one cell of the host's grid, the text on top.
    videoHost_ = new QWidget;
    auto* hostLayout = new QGridLayout(videoHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(videoHost_);

    statusLabel_ = new QLabel;
    statusLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centred at its own size on the dark backing of the lock's badge, so the waiting and
    // countdown texts read over any picture.
    hostLayout->addWidget(statusLabel_, 0, 0, Qt::AlignCenter);
    statusLabel_->setAlignment(Qt::AlignCenter);
    QFont statusFont = statusLabel_->font();
    statusFont.setPixelSize(15);
    statusFont.setWeight(QFont::Medium);
    statusLabel_->setFont(statusFont);
    statusLabel_->setStyleSheet(QStringLiteral(
        "color: rgb(230, 230, 230); background: rgba(13, 36, 71, 230);"
        " border: 1px solid rgba(71, 158, 250, 115); border-radius: 14px; padding: 12px 24px;"));
    statusLabel_->setText(QString::fromStdString(status_));
    statusLabel_->setVisible(statusVisible_);

    bar_ = new PresenterBar;
    bar_->setFill(fill_);
    bar_->setHandRaised(handRaised_);
    bar_->onToggleFill = [this] {
        toggleFill();
    };
    bar_->onToggleHand = [this] {
        if (onToggleHand) onToggleHand();
    };
    bar_->fitWidth(window_->width() - 2 * barSideRoom);
    pinFloatingBar(*bar_, *window_, 4);
}

void WindowPresenter::show(std::shared_ptr<DisplayLayer> primary) {
    buildIfNeeded();
    if (attached_ != primary) detachLayer();
    attached_ = std::move(primary);
    if (QWidget* picture = attached_ ? attached_->widget() : nullptr) {
        static_cast<QGridLayout*>(videoHost_->layout())->addWidget(picture, 0, 0);
        picture->show();
        statusLabel_->raise();
        bar_->raise();
    }
    applyGravity();
    window_->show();
    window_->raise();
}

void WindowPresenter::snapshotForTest(const QString& path) {
    buildIfNeeded();
    showStatus("正在接收老师的画面…");
    const bool handRaised = handRaised_;
    setHandRaised(true);
    Snapshot::write(*window_, path);
    setHandRaised(handRaised);
    hide();
}

void WindowPresenter::hide() {
    detachLayer();
    window_.reset();
    videoHost_ = nullptr;
    statusLabel_ = nullptr;
    bar_ = nullptr;
}

void WindowPresenter::showStatus(const std::string& text) {
    status_ = text;
    statusVisible_ = true;
    if (!statusLabel_) return;
    statusLabel_->setText(QString::fromStdString(text));
    statusLabel_->show();
}

void WindowPresenter::hideStatus() {
    statusVisible_ = false;
    if (statusLabel_) statusLabel_->hide();
}

void WindowPresenter::setHandRaised(bool raised) {
    handRaised_ = raised;
    if (bar_) bar_->setHandRaised(raised);
}

void WindowPresenter::toggleFill() {
    fill_ = !fill_;
    if (bar_) bar_->setFill(fill_);
    applyGravity();
}

void WindowPresenter::applyGravity() {
    if (attached_) {
        attached_->setVideoGravity(fill_ ? VideoGravity::resizeAspectFill
                                         : VideoGravity::resizeAspect);
    }
}

// The layer's widget goes back to the layer, which deletes it when the layer goes.
void WindowPresenter::detachLayer() {
    if (!attached_) return;
    if (QWidget* picture = attached_->widget()) {
        picture->hide();
        picture->setParent(nullptr);
    }
    attached_.reset();
}

}  // namespace sonorvale::student
