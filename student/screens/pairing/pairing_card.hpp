#pragma once
// The pairing card: the brand badge, "教师机请求配对", the teacher's address and
// identification code, the instruction with the expiry, the error line, the code and name
// fields and the "以后再说" / "确认配对" buttons, on the glass surface with an outer margin.

#include <QWidget>

#include "student/screens/pairing/pairing_model.hpp"

class QLabel;
class QLineEdit;

namespace sonorvale::student {

class TolmaButton;
class WrappingLabel;

// Main thread only. The card shows `model` and writes the student's typing into it; the
// model outlives the card.
class PairingCard : public QWidget {
  public:
    static constexpr int cardWidth = 390;
    static constexpr int outerMargin = 18;
    static constexpr int padding = 20;
    static constexpr int cornerRadius = 24;

    PairingCard(PairingModel& model, bool translucent, QWidget* parent = nullptr);

    // Shows the model's current state.
    void refresh();
    int fittingHeight() const;
    QRectF cardRect() const;

    QLineEdit* codeField() const { return code_; }
    QLineEdit* nameField() const { return name_; }
    TolmaButton* laterButton() const { return later_; }
    TolmaButton* confirmButton() const { return confirm_; }
    QString errorText() const;
    bool errorShown() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    PairingModel& model_;
    bool translucent_;
    QLabel* subtitle_;
    WrappingLabel* instruction_;
    WrappingLabel* error_;
    QLineEdit* code_;
    QLineEdit* name_;
    TolmaButton* later_;
    TolmaButton* confirm_;
};

}  // namespace sonorvale::student
