#pragma once
// The windowed presentation: a floating, always-on-top window beside the student's own work,
// 16:9 and centred on the primary screen, that the student cannot close, holding the display
// layer, a centred status text and the presenter bar. Main thread only.

#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>

#include "student/screens/presentation/presentation_screens.hpp"
#include "student/screens/presentation/presenter_bar.hpp"

namespace sonorvale::student {

class WindowPresenter : public Presenter {
  public:
    WindowPresenter() = default;
    ~WindowPresenter() override;

    void show(std::shared_ptr<DisplayLayer> primary) override;
    void hide() override;
    bool hasWindow() const override { return window_ != nullptr; }
    void showStatus(const std::string& text) override;
    void hideStatus() override;
    void setHandRaised(bool raised) override;

    // Snapshot mode: the window with "正在接收老师的画面…" and the hand raised, into `path`.
    void snapshotForTest(const QString& path);

    // Where the window goes in a screen's available area (no screen: 1440 × 900 at 0, 0).
    static QRect placement(const QRect& available);

    // While shown.
    QWidget* window() const { return window_.get(); }
    PresenterBar* bar() const { return bar_; }
    const QLabel* statusLabel() const { return statusLabel_; }
    bool fill() const { return fill_; }

  private:
    void buildIfNeeded();
    void toggleFill();
    void applyGravity();
    void detachLayer();

    std::unique_ptr<QWidget> window_;
    QWidget* videoHost_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    PresenterBar* bar_ = nullptr;
    std::shared_ptr<DisplayLayer> attached_;
    // Survive hide(): the next window starts as the student left the last one.
    bool fill_ = false;
    bool handRaised_ = false;
    std::string status_;
    bool statusVisible_ = false;
};

}  // namespace sonorvale::student
