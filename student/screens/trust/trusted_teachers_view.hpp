#pragma once
// The content of the trusted-teachers window: the note, then either "还没有信任任何教师机" or
// one row per trusted teacher (name, "（当前连接）", identification code and date, and the
// rename and remove buttons, or the rename field while renaming).

#include <QWidget>

#include "student/screens/trust/trusted_teachers_model.hpp"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace sonorvale::student {

class WrappingLabel;

// Main thread only. Shows `model`, which outlives the view.
class TrustedTeachersView : public QWidget {
  public:
    static constexpr int contentWidth = 520;
    static constexpr int contentHeight = 380;

    explicit TrustedTeachersView(TrustedTeachersModel& model, QWidget* parent = nullptr);

    // Builds the rows anew from the model.
    void refresh();

    // The rename field of the row being renamed, if any.
    QLineEdit* renameField() const { return renameField_; }

  private:
    QWidget* makeRow(const TrustedTeacher& entry);

    TrustedTeachersModel& model_;
    WrappingLabel* note_;
    QWidget* empty_;
    QScrollArea* scroll_;
    QVBoxLayout* rows_;
    QLineEdit* renameField_ = nullptr;
};

}  // namespace sonorvale::student
