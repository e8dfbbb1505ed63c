/*
 * Moves the teacher's stream between the full-screen lock and the presenter window and decides
 * when the screen lets go. start() picks the mode and applyMode() puts a display layer on the
 * matching screen and attaches the renderer to it; frame() then feeds the renderer while a
 * presentation is visible. A lost session starts a countdown that a new start() cancels, and a
 * returned session adds a short check beside it. The ways out, from stop() to the emergency
 * unlock, meet in endLock(), which in windowed test mode runs the self-check instead.
 */
#include "student/app/presentation_flow.hpp"

#include <QPointer>
#include <QVBoxLayout>

#include "core/protocol/display_modes.hpp"
#include "core/support/text.hpp"
#include "student/platform/log_categories.hpp"
#include "student/video/video_renderer.hpp"

namespace sonorvale::student {

namespace {

constexpr const char* waitingText = "正在等待教师画面…";

}  // namespace

PresentationFlow::PresentationFlow(PresentationLock& lock, Presenter& presenter,
                                   std::function<std::shared_ptr<DisplayLayer>()> makeLayer,
                                   const AppConfig& config, Timers& timers, MainQueue& mainQueue,
                                   StatusLine& status, const TestModeLines& testLines, double now)
    : lock_(lock),
      presenter_(presenter),
      makeLayer_(std::move(makeLayer)),
      config_(config),
      timers_(timers),
      mainQueue_(mainQueue),
      status_(status),
      testLines_(testLines),
      renderer_(std::make_unique<VideoRenderer>(mainQueue)),
      decodedFrames_(now),
      displayedFrames_(now) {
    lock_.setUnlockPassword(config_.UnlockPassword);
    lock_.onEmergencyUnlock = [this] {
        onEmergencyUnlock();
    };
    // Screens may change while the lock is up, so the renderer is given the new list. Without the
    // check, a change while unlocked could take the stream away from the presenter.
    lock_.onLayersChanged = [this] {
        if (lock_.locked()) renderer_->attach(lock_.layers());
    };
    lock_.onInputLockChanged = [this] {
        if (lock_.locked()) showLockedStatus();
        if (onInputLockChanged) onInputLockChanged();
    };
    renderer_->onFirstFrame = [this] {
        testLines_.line("首帧已送显");
        lock_.hideStatus();
        presenter_.hideStatus();
    };
    renderer_->onFrameEnqueued = [this] {
        ++testFrames_;
    };
}

PresentationFlow::~PresentationFlow() = default;

bool PresentationFlow::screenShowing() const {
    return lock_.locked() || presenter_.hasWindow();
}

void PresentationFlow::start(const VideoStartInfo& info) {
    // Checked before any state changes, so a refused start leaves a running presentation and its
    // countdown as they were.
    if (Text::asciiLowercased(info.Codec) != "h264") {
        qCWarning(lcVideo).noquote()
            << "refused a presentation in" << QString::fromStdString(info.Codec);
        status_.set("不支持的视频编码：" + info.Codec);
        return;
    }
    stopDisconnectCountdown();
    currentSessionId_ = info.SessionId;
    // After an emergency unlock in session "a", another start for "a" stays hidden, while one for
    // "b" shows. A missing or empty id never matches, so such a start shows too.
    if (ignoringCurrentPresentation_ && info.SessionId && !info.SessionId->empty() &&
        ignoredSessionId_ && *ignoredSessionId_ == *info.SessionId) {
        presenting_ = true;
        return;
    }
    presenting_ = true;
    ignoringCurrentPresentation_ = false;
    ignoredSessionId_.reset();
    mode_ = DisplayModes::normalize(info.DisplayMode);
    beginPresentation();
}

void PresentationFlow::frame(Bytes payload) {
    // Windowed test mode uses neither the lock nor the presenter, so screenShowing() alone would
    // drop its frames.
    if (presenting_ && !ignoringCurrentPresentation_ && (screenShowing() || testLines_.enabled())) {
        renderer_->feed(std::move(payload));
    }
}

void PresentationFlow::changeMode(const std::string& mode) {
    // Kept even while nothing shows, though the next start() overwrites it with its own mode.
    mode_ = mode;
    testLines_.line("显示方式切换为 " + mode);
    if (presenting_ && !ignoringCurrentPresentation_ && screenShowing()) applyMode();
}

void PresentationFlow::stop() {
    // Forgetting the ignored session as well lets the next start show even if it carries the same
    // id.
    presenting_ = false;
    ignoringCurrentPresentation_ = false;
    ignoredSessionId_.reset();
    currentSessionId_.reset();
    endLock();
    status_.set("演示已结束 · 等待教师下次连接");
    if (onEnded) onEnded();
}

void PresentationFlow::teacherReturned(const std::string& host) {
    // A running countdown goes on meanwhile; only a presentation that starts again stops it.
    if (!screenShowing()) return;
    resumingTeacher_ = host;
    showOnScreens(waitingText);
    // A start within the grace period cancels this check through stopDisconnectCountdown(); a
    // second return replaces it and begins the three seconds again.
    resumeCheckTimer_ = timers_.after(resumeGrace, [this] {
        if (!presenting_) endUnresumedPresentation();
    });
}

void PresentationFlow::teacherLost() {
    if (screenShowing()) startDisconnectCountdown();
    // Cleared so that a countdown tick can tell a resumed presentation from the lost one; only
    // start() sets it again.
    presenting_ = false;
}

void PresentationFlow::describe(StudentStatusMessage& report, double now) {
    report.Locked = lock_.locked();
    // The report's mode is left untouched while nothing shows.
    if (screenShowing()) report.Mode = mode_;
    // take() restarts the count, so a second caller between reports would shorten the interval the
    // next report covers.
    report.DecodedFps = decodedFrames_.take(now);
    report.DisplayedFps = displayedFrames_.take(now);
}

std::shared_ptr<DisplayLayer> PresentationFlow::counted(std::shared_ptr<DisplayLayer> layer) {
    // The reported rates are the main screen's: the pictures its layer decodes and those it
    // shows. Pictures the layer cannot show in time count as decoded only, so that a teacher
    // can tell a slow decoder from a slow screen.
    layer->onPicturesDecoded = [self = QPointer<PresentationFlow>(this)](int pictures) {
        if (self) self->decodedFrames_.countFrame(pictures);
    };
    layer->onPictureShown = [self = QPointer<PresentationFlow>(this)] {
        if (self) self->displayedFrames_.countFrame();
    };
    return layer;
}

void PresentationFlow::onEmergencyUnlock() {
    // The session's id is remembered for start() to compare. presenting_ stays as it is, so this
    // flag is what keeps further frames out.
    ignoringCurrentPresentation_ = true;
    ignoredSessionId_ = currentSessionId_;
    endLock();
    status_.set("已执行紧急解锁 · 教师下次开始演示时恢复");
}

void PresentationFlow::beginPresentation() {
    renderer_->reset();
    if (testLines_.enabled()) {
        beginWindowedTest();
        return;
    }
    // A screen already showing keeps its layer, unless applyMode() finds that the mode moves the
    // stream.
    if (!screenShowing()) primaryLayer_ = counted(makeLayer_());
    applyMode();
    showOnScreens(waitingText);
    screensChanged();
}

void PresentationFlow::applyMode() {
    // Any mode other than "window" means full screen. Going from the lock to "window" makes a new
    // layer, lifts the lock, shows the presenter and attaches that layer alone.
    const bool window = mode_ == "window";
    // A layer shows on one screen only: the screen the stream moves to gets a new one.
    if ((window && lock_.locked()) || (!window && presenter_.hasWindow())) {
        primaryLayer_ = counted(makeLayer_());
    }
    if (window) {
        if (lock_.locked()) lock_.unlock();
        presenter_.show(primaryLayer_);
        renderer_->attach({primaryLayer_});
        status_.set("教师演示中 · 窗口模式");
    } else {
        presenter_.hide();
        if (!lock_.locked()) lock_.lock(primaryLayer_);
        // Read after lock(), so the list belongs to the lock that is now up.
        renderer_->attach(lock_.layers());
        showLockedStatus();
    }
    screensChanged();
}

void PresentationFlow::showLockedStatus() {
    status_.set(lock_.inputLocked() ? "教师演示中 · 键鼠已锁定" : "教师演示中 · 键鼠未锁定");
}

void PresentationFlow::showOnScreens(const std::string& text) {
    lock_.showStatus(text);
    presenter_.showStatus(text);
}

void PresentationFlow::screensChanged() const {
    if (onScreensChanged) onScreensChanged();
}

void PresentationFlow::startDisconnectCountdown() {
    // The connection is gone again, so the grace period for resuming no longer applies.
    resumeCheckTimer_.reset();
    auto show = [this] {
        showOnScreens("连接中断 · " + std::to_string(*countdownRemaining_) + " 秒后自动解锁");
    };
    // Each failed reconnect reports another loss: a countdown that runs keeps its pace.
    if (countdownRemaining_) {
        show();
        return;
    }
    // With 10 seconds configured, the screens show 10 at once, then 9 down to 1 on the next nine
    // ticks, and the tenth tick lets go. With 0 they let go on the first tick.
    countdownRemaining_ = config_.DisconnectUnlockSeconds;
    show();
    disconnectUnlockTimer_ = timers_.every(countdownTick, [this, show] {
        if (sessionOpen && sessionOpen() && presenting_) {
            stopDisconnectCountdown();  // the teacher is back and presenting
            return;
        }
        if (--*countdownRemaining_ > 0) {
            // While a returned teacher may still resume, the screens say so instead.
            if (!resumeCheckTimer_) show();
            return;
        }
        // Time ran out while a returned teacher was still within the grace period: the screen goes
        // now, without waiting for the rest, and the status names that teacher.
        if (resumeCheckTimer_) {
            endUnresumedPresentation();
            return;
        }
        endLock();
        status_.set("连接已断开 · 已自动解除演示锁定");
    });
}

void PresentationFlow::stopDisconnectCountdown() {
    disconnectUnlockTimer_.reset();
    resumeCheckTimer_.reset();
    countdownRemaining_.reset();
}

void PresentationFlow::endUnresumedPresentation() {
    endLock();
    status_.set("已连接教师机 " + resumingTeacher_ + " · 演示已结束");
}

// Also stops both timers, so neither can release the screen a second time. Callers set their
// status afterwards, because the text depends on why the screen was released.
void PresentationFlow::endLock() {
    stopDisconnectCountdown();
    if (testLines_.enabled()) {
        endWindowedTest();
        return;
    }
    // Detaches the renderer before the screens that show its layers are taken down.
    renderer_->attach({});
    lock_.unlock();
    presenter_.hide();
    screensChanged();
}

void PresentationFlow::beginWindowedTest() {
    // The window and its layer are made once; a later start reuses them, and testFrames_ goes on
    // counting across presentations.
    if (!testWindow_) {
        testWindow_ = std::make_unique<QWidget>();
        testWindow_->setWindowTitle(QStringLiteral("学生端窗口测试"));
        testWindow_->setGeometry(80, 80, 960, 540);
        testWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
        testLayer_ = counted(std::make_shared<DisplayLayer>(mainQueue_));
        auto* layout = new QVBoxLayout(testWindow_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(testLayer_->widget());
        testWindow_->show();
        testLines_.line("测试窗口 windowNumber=" + std::to_string(testWindow_->winId()));
    }
    renderer_->attach({testLayer_});
    testLines_.line("Start，开始显示，模式 " + mode_);
}

void PresentationFlow::endWindowedTest() {
    auto dump = renderer_->dumpLastFrame();
    testLines_.line(std::string("自检解码：") + (dump.saved ? "已存最后一帧" : "未存图") +
                    "，解码错误 " + std::to_string(dump.decodeErrors) + " 次");
    bool layerFailed = testLayer_ && testLayer_->status() == VideoSink::Status::failed;
    std::string state = layerFailed ? "失败：" + testLayer_->error().value_or("") : "正常";
    testLines_.line("Stop，已送显 " + std::to_string(testFrames_) + " 帧，图层状态 " + state);
    // Passing takes at least one frame handed over and a layer that has not failed. Decoding
    // errors are printed but do not change the exit status.
    bool passed = testFrames_ > 0 && !layerFailed;
    testExit_ = timers_.after(std::chrono::milliseconds(500), [this, passed] {
        if (exit) exit(passed ? 0 : 1);
    });
}

}  // namespace sonorvale::student
