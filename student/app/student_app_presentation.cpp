// The controller's presentation path: frames into the renderer, and, in windowed test mode,
// the test window and the decoding self-check that ends a test run.

#include <QVBoxLayout>

#include "student/app/student_app.hpp"

namespace sonorvale::student {

void StudentApp::connectRenderer() {
    renderer_->onFirstFrame = [this] {
        diagnostic("首帧已送显");
    };
    renderer_->onFrameEnqueued = [this] {
        ++testFrames_;
        displayedFrames_.countFrame();
    };
}

void StudentApp::onFrame(Bytes payload) {
    // Without a test window the stream has nowhere to go until a screen shows it.
    if (presenting_ && !ignoringCurrentPresentation_ && windowedTest_) {
        renderer_->feed(std::move(payload));
    }
}

void StudentApp::beginPresentation() {
    renderer_->reset();
    if (windowedTest_) beginWindowedTest();
}

void StudentApp::beginWindowedTest() {
    if (!testWindow_) {
        testWindow_ = std::make_unique<QWidget>();
        testWindow_->setWindowTitle(QStringLiteral("学生端窗口测试"));
        testWindow_->setGeometry(80, 80, 960, 540);
        testWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
        testLayer_ = std::make_shared<DisplayLayer>(*platform_.mainQueue);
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
    if (!windowedTest_) {
        renderer_->attach({});
        return;
    }
    auto dump = renderer_->dumpLastFrame();
    diagnostic(std::string("自检解码：") + (dump.saved ? "已存最后一帧" : "未存图") +
               "，解码错误 " + std::to_string(dump.decodeErrors) + " 次");
    bool layerFailed = testLayer_ && testLayer_->status() == VideoSink::Status::failed;
    std::string state = layerFailed ? "失败：" + testLayer_->error().value_or("") : "正常";
    diagnostic("Stop，已送显 " + std::to_string(testFrames_) + " 帧，图层状态 " + state);
    bool passed = testFrames_ > 0 && !layerFailed;
    platform_.timers->after(std::chrono::milliseconds(500),
                            [this, passed] { platform_.exit(passed ? 0 : 1); });
}

}  // namespace sonorvale::student
