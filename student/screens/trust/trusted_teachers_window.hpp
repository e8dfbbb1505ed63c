#pragma once
// The "已信任的教师机" window: made on first show and kept (closing hides it); each show reads
// the store again and takes the administrator flag and the connected teacher's key anew.
// Main thread only.

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "student/screens/trust/trusted_teachers_model.hpp"

class QWidget;

namespace sonorvale::student {

class TrustedTeachersView;

class TrustedTeachersWindow {
  public:
    // `confirm` asks before a removal; by default a message box with "删除" and "取消".
    explicit TrustedTeachersWindow(std::filesystem::path store,
                                   TrustedTeachersModel::ConfirmRemoval confirm = askToRemove);
    ~TrustedTeachersWindow();

    void show(bool adminLocked, std::optional<std::string> currentKey,
              std::function<void()> onRemoved);

    // The view with two sample entries, "甲老师 Windows" (added now) and "甲老师 Mac" (three
    // days earlier), written to `path`.
    static void snapshotForTest(const QString& path);

    static bool askToRemove(const std::string& title, const std::string& warning);

    TrustedTeachersModel& model() { return model_; }
    QWidget* window() const { return window_.get(); }
    TrustedTeachersView* view() const { return view_; }

  private:
    TrustedTeachersModel model_;
    std::unique_ptr<QWidget> window_;
    TrustedTeachersView* view_ = nullptr;
};

}  // namespace sonorvale::student
