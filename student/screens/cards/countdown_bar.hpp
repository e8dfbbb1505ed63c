#pragma once
// The shrinking capsule of a countdown: a faint track and a gradient fill whose width is the
// remaining share of the time, never narrower than its own height so it stays visible.

#include <QWidget>

namespace sonorvale::student {

class CountdownBar : public QWidget {
  public:
    explicit CountdownBar(QWidget* parent = nullptr);

    // 1 → full, 0 → the minimum stub.
    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    // The drawn width of the fill at the current size.
    qreal fillWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double fraction_ = 1.0;
};

}  // namespace sonorvale::student
