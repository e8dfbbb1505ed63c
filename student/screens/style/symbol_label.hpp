#pragma once
// A small fixed-size view showing one of the kit's symbols in a colour.

#include <QColor>
#include <QWidget>

#include "student/screens/style/tolma_symbols.hpp"

namespace sonorvale::student {

class SymbolLabel : public QWidget {
  public:
    SymbolLabel(TolmaSymbol symbol, int side, QColor color, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TolmaSymbol symbol_;
    QColor color_;
};

}  // namespace sonorvale::student
