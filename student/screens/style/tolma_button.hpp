#pragma once
// The style kit's buttons: the filled primary button, the bordered secondary button and the
// plain (borderless) text or symbol button of control bars.

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <optional>

#include "student/screens/style/tolma_symbols.hpp"

namespace sonorvale::student {

// Main thread only. Clicks arrive through QAbstractButton::clicked.
class TolmaButton : public QAbstractButton {
  public:
    enum class Kind { primary, secondary, plain };

    TolmaButton(Kind kind, const QString& text, QWidget* parent = nullptr);
    // A plain symbol button of `size`, the symbol `glyph` pixels high.
    TolmaButton(TolmaSymbol symbol, QSize size, qreal glyph, QWidget* parent = nullptr);

    // The primary button's fill (default: the palette blue of the current appearance).
    void setTint(const QColor& tint);
    void setPadding(const QMargins& padding);
    void setCornerRadius(qreal radius);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tint() const;

    Kind kind_;
    std::optional<TolmaSymbol> symbol_;
    std::optional<QColor> tint_;
    QSize fixedSize_;
    qreal glyph_ = 0;
    QMargins padding_{16, 7, 16, 7};
    qreal radius_ = 9;
};

}  // namespace sonorvale::student
