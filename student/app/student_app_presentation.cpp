// The controller's presentation path: the state machine that puts the teacher's screen on
// the lock or in the presenter window, the disconnect countdown, and, in windowed test mode,
// the test window and the decoding self-check that ends a test run.

#include <QPointer>
#include <QVBoxLayout>

#include "student/app/student_app.hpp"

namespace sonorvale::student {

namespace {

constexpr const char* waitingText = "正在等待教师画面…";

}  // namespace

bool StudentApp::screenShowing() const {
    return screens_.lock->locked() || screens_.presenter->hasWindow();
}

void StudentApp::connectScreens() {
    screens_.lock->setUnlockPassword(config_.UnlockPassword);
    screens_.lock->onEmergencyUnlock = [this] {
        onEmergencyUnlock();
    };
    screens_.lock->onLayersChanged = [this] {
        if (screens_.lock->locked()) renderer_->attach(screens_.lock->layers());
    };
}

void StudentApp::connectRenderer() {
    renderer_->onFirstFrame = [this] {
        diagnostic("首帧已送显");
        screens_.lock->hideStatus();
        screens_.presenter->hideStatus();
    };
    renderer_->onFrameEnqueued = [this] {
        ++testFrames_;
    };
}

std::shared_ptr<DisplayLayer> StudentApp::counted(std::shared_ptr<DisplayLayer> layer) {
    // The report's frame rate is what reaches the main screen: the layer drops pictures it
    // cannot show in time, and those must not count as shown.
    layer->onPictureShown = [self = QPointer<StudentApp>(this)] {
        if (self) self->displayedFrames_.countFrame();
    };
    return layer;
}

void StudentApp::onFrame(Bytes payload) {
    if (presenting_ && !ignoringCurrentPresentation_ && (screenShowing() || windowedTest_)) {
        renderer_->feed(std::move(payload));
    }
}

void StudentApp::onDisplayMode(const std::string& mode) {
    mode_ = mode;
    diagnostic("显示方式切换为 " + mode);
    if (presenting_ && !ignoringCurrentPresentation_ && screenShowing()) applyMode();
}

void StudentApp::onEmergencyUnlock() {
    ignoringCurrentPresentation_ = true;
    ignoredSessionId_ = currentSessionId_;
    endLock();
    setStatus("已执行紧急解锁 · 教师下次开始演示时恢复");
}

void StudentApp::beginPresentation() {
    renderer_->reset();
    if (windowedTest_) {
        beginWindowedTest();
        return;
    }
    if (!screenShowing()) primaryLayer_ = counted(screens_.makeLayer());
    applyMode();
    showOnScreens(waitingText);
    refreshPermissionItem();
}

void StudentApp::applyMode() {
    const bool window = mode_ == "window";
    // A layer shows on one screen only: the screen the stream moves to gets a new one.
    if ((window && screens_.lock->locked()) || (!window && screens_.presenter->hasWindow())) {
        primaryLayer_ = counted(screens_.makeLayer());
    }
    if (window) {
        if (screens_.lock->locked()) screens_.lock->unlock();
        screens_.presenter->show(primaryLayer_);
        renderer_->attach({primaryLayer_});
        setStatus("教师演示中 · 窗口模式");
    } else {
        screens_.presenter->hide();
        if (!screens_.lock->locked()) screens_.lock->lock(primaryLayer_);
        renderer_->attach(screens_.lock->layers());
        setStatus("教师演示中 · 键鼠已锁定");
    }
    refreshPermissionItem();
}

void StudentApp::showOnScreens(const std::string& text) {
    screens_.lock->showStatus(text);
    screens_.presenter->showStatus(text);
}

void StudentApp::startDisconnectCountdown() {
    resumeCheckTimer_.reset();
    auto show = [this] {
        showOnScreens("连接中断 · " + std::to_string(*countdownRemaining_) + " 秒后自动解锁");
    };
    // Each failed reconnect reports another loss: a countdown that runs keeps its pace.
    if (countdownRemaining_) {
        show();
        return;
    }
    countdownRemaining_ = config_.DisconnectUnlockSeconds;
    show();
    disconnectUnlockTimer_ = platform_.timers->every(countdownTick, [this, show] {
        if (connection_ && presenting_) {
            stopDisconnectCountdown();  // the teacher is back and presenting
            return;
        }
        if (--*countdownRemaining_ > 0) {
            // While a returned teacher may still resume, the screens say so instead.
            if (!resumeCheckTimer_) show();
            return;
        }
        if (resumeCheckTimer_) {
            endUnresumedPresentation();
            return;
        }
        endLock();
        setStatus("连接已断开 · 已自动解除演示锁定");
    });
}

void StudentApp::stopDisconnectCountdown() {
    disconnectUnlockTimer_.reset();
    resumeCheckTimer_.reset();
    countdownRemaining_.reset();
}

void StudentApp::checkPresentationResumed(const std::string& host) {
    resumingTeacher_ = host;
    showOnScreens(waitingText);
    resumeCheckTimer_ = platform_.timers->after(resumeGrace, [this] {
        if (!presenting_) endUnresumedPresentation();
    });
}

void StudentApp::endUnresumedPresentation() {
    endLock();
    setStatus("已连接教师机 " + resumingTeacher_ + " · 演示已结束");
}

void StudentApp::beginWindowedTest() {
    if (!testWindow_) {
        testWindow_ = std::make_unique<QWidget>();
        testWindow_->setWindowTitle(QStringLiteral("学生端窗口测试"));
        testWindow_->setGeometry(80, 80, 960, 540);
        testWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
        testLayer_ = counted(std::make_shared<DisplayLayer>(*platform_.mainQueue));
        auto* layout = new QVBoxLayout(testWindow_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(testLayer_->widget());
        testWindow_->show();
        diagnostic("测试窗口 windowNumber=" + std::to_string(testWindow_->winId()));
    }
    renderer_->attach({testLayer_});
    diagnostic("Start，开始显示，模式 " + mode_);
}

void StudentApp::endLock() {
    stopDisconnectCountdown();
    if (!windowedTest_) {
        renderer_->attach({});
        screens_.lock->unlock();
        screens_.presenter->hide();
        refreshPermissionItem();
        return;
    }
    auto dump = renderer_->dumpLastFrame();
    diagnostic(std::string("自检解码：") + (dump.saved ? "已存最后一帧" : "未存图") +
               "，解码错误 " + std::to_string(dump.decodeErrors) + " 次");
    bool layerFailed = testLayer_ && testLayer_->status() == VideoSink::Status::failed;
    std::string state = layerFailed ? "失败：" + testLayer_->error().value_or("") : "正常";
    diagnostic("Stop，已送显 " + std::to_string(testFrames_) + " 帧，图层状态 " + state);
    bool passed = testFrames_ > 0 && !layerFailed;
    testExit_ = platform_.timers->after(std::chrono::milliseconds(500),
                                        [this, passed] { platform_.exit(passed ? 0 : 1); });
}

}  // namespace sonorvale::student
